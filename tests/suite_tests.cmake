# Run after zolt_tests is linked: lists its tests and writes one ctest test
# per test suite, so a suite's tests share one process (a process start of the
# sanitized binary costs more than most tests). gtest names each failing test
# in the output ctest shows for a failed suite.
#   TEST_EXECUTABLE  the zolt_tests binary
#   TEST_FILE        the file to write, read by ctest
#   TEST_ENVIRONMENT the environment of every test, a ;-list escaped as \;
#   RUN_ALONE        suites whose tests keep one process each
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}")
endif()

# Suites that start the game or the launcher as programs: they go first (the
# longest runs) and one at a time, beside the in-process suites, so that two
# whole programs with their software GL threads do not starve each other.
# The network games run two programs that watch each other's silence: they
# claim both cores of a small machine. Both have four times the usual time
# limit: with every core loaded a whole program runs several times slower,
# and the limit is only there to end a hang. Suites that fork the test
# program itself belong here too: each fork of an ASan build copies a large
# address space. One suite a line, in order.
set(program_suite_list
  ConfigSupport
  GameWindow
  GameWindowRun
  LauncherDesktop
  LauncherGame
  LauncherWindows
  PackVerdicts
  ProgramMain
  ReactivationTest
  SampleBot
  SampleContent
  SampleCrates
  SampleDoorway
  SampleFire
  SampleHud
  SampleJoints
  SampleLevel
  SampleLightTextures
  SampleMenu
  SampleIntroUnderX
  SampleMenuUnderX
  SampleMonitor
  SamplePhysicsDebug
  SamplePlayer
  SampleBanner
  SamplePlayerUnderX
  SampleQuickSave
  SampleRecords
  SampleSprites
  SampleSunShadow
  SelfCheck
  SoundDemo
  WalkingFigure
  WarmUpProgram
  Zasm
  ZoltProgram
  ZoltProgramSound
)
set(network_game_suite_list
  NetworkDuringLoad
  Stores/LobbyGame
  TwoPlayer
  TwoProcessGame
)
list(JOIN program_suite_list "|" program_suites)
set(program_suites "^(${program_suites})$")
list(JOIN network_game_suite_list "|" network_game_suites)
set(network_game_suites "^(${network_game_suites})$")

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "|" ";" TEST_ENVIRONMENT "${TEST_ENVIRONMENT}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_of_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    list(APPEND tests_of_${suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(script "")
macro(add_one name filter count)
  math(EXPR timeout "(120 + 30 * (${count} - 1)) * ${timeout_scale}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} "
    "ENVIRONMENT [==[${TEST_ENVIRONMENT}]==] ${resources})\n")
endmacro()
foreach(suite IN LISTS suites)
  list(LENGTH tests_of_${suite} count)
  set(resources "")
  set(timeout_scale 1)
  if(suite MATCHES "${network_game_suites}")
    set(resources "COST 1000 PROCESSORS 2 RESOURCE_LOCK program")
    set(timeout_scale 4)
  elseif(suite MATCHES "${program_suites}")
    set(resources "COST 1000 RESOURCE_LOCK program")
    set(timeout_scale 4)
  endif()
  if(suite IN_LIST RUN_ALONE)
    foreach(test IN LISTS tests_of_${suite})
      add_one("${suite}.${test}" "${suite}.${test}" 1)
    endforeach()
  else()
    add_one("${suite}" "${suite}.*" ${count})
  endif()
endforeach()
file(WRITE "${TEST_FILE}" "${script}")
