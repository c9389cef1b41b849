#!/usr/bin/env bash
# Builds the fuzz targets and runs each: first over the inputs
# kept in fuzz/<target>/regressions, then fuzzing for FUZZ_SECONDS seconds
# from the seeds, the regressions and the corpus grown by earlier runs in
# build/fuzz/corpus. A crash, a sanitizer report, a leak, a timeout or an
# out-of-memory fails the run and names the reproducer; copy it into the
# target's regressions folder once fixed, so it stays fixed.
#   FUZZ_SECONDS  seconds of fuzzing per target (default 180)
#   FUZZ_TARGETS  the targets to run (default all)
#   FUZZ_SEED     the fuzzers' random seed (default a fresh one each run)
#   JOBS          build jobs, and targets fuzzed at once (default the cores)
#   FUZZ_PRESET   the build to fuzz in (default fuzz, optimised for fuzzing;
#                 dev, the tests' build, has the targets too, so CI builds
#                 the engine once)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-180}
jobs=${JOBS:-$(nproc)}
all_targets="resource_unpacker pack config code_resource interpreter interpreter_fusion world_load zasm texture_resource content_manifest shader_library launcher_config language_module crash_cause save_file profile wave_bank sound_bank sound_description animation_resource gltf_import area_data network_packet online_packet script_tables image_atlas decal_geometry mesh_resource area_description fake_shadow_settings vorbis_stream font_resource physics_resource physics_description navigation_resources video_resource jpeg_image webp_image gltf_binary online_directory_service online_directory_client online_service_records service_identity"
targets=${FUZZ_TARGETS:-$all_targets}
preset=${FUZZ_PRESET:-fuzz}
build=build/$preset

cmake --preset "$preset" >/dev/null
build_targets=(fuzz_seeds)
for target in $targets; do
  build_targets+=("fuzz_$target")
done
cmake --build --preset "$preset" -j "$jobs" --target "${build_targets[@]}"

# Prints the reproducer and the end of the log, and fails.
fail_target() {
  local target=$1 log=$2 input=${3:-}
  local reproducer
  reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  {
    echo "fuzz target $target failed; reproducer: ${reproducer:-$input}"
    echo "log: $log"
    tail -n 40 "$log"
  } >&2
  exit 1
}

# One target: its regressions, then FUZZ_SECONDS of fuzzing. Runs in a
# subshell of its own, so a failure ends only this target's run.
run_target() {
  local target=$1
  local binary=$build/bin/fuzz_$target
  local corpus=$build/corpus/$target
  local artifacts=$build/artifacts/$target
  local logs=$build/logs
  local regressions=fuzz/$target/regressions
  local seeds=$build/seeds/$target
  mkdir -p "$corpus" "$artifacts" "$logs" "$seeds"
  local options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/")
  [ -n "${FUZZ_SEED:-}" ] && options+=(-seed="$FUZZ_SEED")
  local dictionary
  for dictionary in "fuzz/$target/$target.dict" "$build/seeds/dictionaries/$target.dict"; do
    [ -f "$dictionary" ] && options+=(-dict="$dictionary")
  done

  local log input
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    log=$logs/$target-regressions.log
    # All in one process, which starts slower than most inputs run; the
    # last input it began is the one that failed.
    if ! "$binary" "${options[@]}" "$regressions"/* >"$log" 2>&1; then
      input=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
      fail_target "$target" "$log" "$input"
    fi
  fi

  log=$logs/$target.log
  local corpora=("$corpus" "$seeds")
  [ -d "$regressions" ] && corpora+=("$regressions")
  # The engine's fatal reports go to the standard error stream, one an input;
  # the fuzzer and the sanitizers keep theirs.
  "$binary" "${options[@]}" -max_total_time="$seconds" -close_fd_mask=2 "${corpora[@]}" >"$log" 2>&1 ||
    fail_target "$target" "$log"
  echo "fuzzed $target for ${seconds}s: $(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log") runs"
}

# As many targets at a time as there are jobs: each fuzzer uses one core.
failed=()
running=()
wait_for_one() {
  local pid=${running[0]%%:*} target=${running[0]#*:}
  running=("${running[@]:1}")
  wait "$pid" || failed+=("$target")
}
for target in $targets; do
  [ ${#running[@]} -ge "$jobs" ] && wait_for_one
  run_target "$target" &
  running+=("$!:$target")
done
while [ ${#running[@]} -gt 0 ]; do
  wait_for_one
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
echo "every fuzz target ran clean"
