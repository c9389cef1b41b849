#pragma once
// The system report's text from what the probes found: eighteen sections
// under their headings, lines ended by CR LF, each unanswered question
// written as a line that says so. Nothing here fails.
#include <functional>
#include <optional>
#include <string>

#include "launcher/report_buffer.h"
#include "launcher/report_facts.h"

namespace zolt::launcher {

// Files above this many bytes are not quoted.
constexpr uint64_t quoted_file_limit = 61440;

void build_system_report(ReportBuffer& report, const ReportFacts& facts);

// "File name: <path>", then the file's text between two rules, or the
// lines that say why it cannot be quoted.
void append_quoted_file(ReportBuffer& report, const std::string& path);

// The report is built once a run, at its first use, and kept: viewing it
// twice shows the same text.
class SystemReport {
public:
    explicit SystemReport(std::function<ReportFacts()> gather) : gather_(std::move(gather)) {}

    const std::u16string& get_text();
    // The facts the report was built from (building it when needed).
    const ReportFacts& get_facts();

private:
    std::function<ReportFacts()> gather_;
    std::optional<ReportFacts> facts_;
    std::optional<std::u16string> text_;
};

}  // namespace zolt::launcher
