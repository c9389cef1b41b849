# Run after zolt_tests is linked: lists its tests and writes the ctest tests
# that run them. Suites run in-process share one process per batch of up to
# eight neighbouring suites, named by its suites (`ctest -R Suite` finds it):
# a process of the sanitized binary costs seconds to start and end, more than
# most suites. gtest names each failing test in the output ctest shows.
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
# longest runs) and one at a time beside the in-process suites on a small
# machine, so that two whole programs with their software GL threads do not
# starve each other; a machine of program_pair_cores or more runs two at a
# time, each in a lane of its own, or the one lane of programs would be
# the whole run's length. The network games run two programs that watch
# each other's silence: they claim both cores of a small machine and both
# lanes. Both have four times the usual time
# limit: with every core loaded a whole program runs several times slower,
# and the limit is only there to end a hang. Suites that fork the test
# program itself belong here too: each fork of an ASan build copies a large
# address space. One suite a line, in order.
set(program_suite_list
  ConfigSupport
  GameWindow
  GameWindowRun
  LauncherDesktop
  LauncherErrorBoxes
  LauncherGame
  LauncherWindows
  PackVerdicts
  ProgramMain
  ReactivationTest
  ReadmeContentExample
  SampleBot
  SampleContent
  SampleCrates
  SampleDoorway
  SampleFire
  SampleHud
  ListedModes/SampleHudUnderX
  SampleJoints
  SampleLevel
  SampleLightTextures
  SampleMenu
  SampleIntroUnderX
  SampleLoadingUnderX
  SampleMenuUnderX
  SampleBotUnderX
  SampleMonitor
  SampleNormalMappedWalls
  SamplePhysicsDebug
  SamplePlayer
  SampleBanner
  SamplePlayerUnderX
  SampleCratesUnderX
  SampleChainUnderX
  OnlineIdentity
  SampleMatchmaking
  OnlineLowViolence
  SampleQuickSave
  SampleRecords
  SampleSprites
  SampleSunShadow
  SelfCheck
  SingleInstanceLock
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
# In-process suites that leave renderer state behind which the reset between
# suites does not undo: a suite drawn after them in the same process sees a
# different frame. Each keeps a process of its own until it cleans up; none
# does now.
set(own_process_suite_list
)
# Two whole programs at once want cores to spare beside the batches: with
# eight, each program's software GL threads and the batches' would crowd one
# another, and a slow frame is what the sample's tests judge.
set(program_pair_cores 12)
execute_process(COMMAND nproc OUTPUT_VARIABLE cores OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(result EQUAL 0 AND cores GREATER_EQUAL program_pair_cores)
  set(program_lanes program_a program_b)
else()
  set(program_lanes program)
endif()
list(JOIN program_lanes ";" all_program_lanes)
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

# In-process suites per ctest test, and the tests beyond which a batch takes
# no further suite: few processes, yet enough of them for ctest -j to spread.
set(batch_suite_limit 8)
set(batch_test_limit 48)

set(script "")
# A ctest test running the filter over suite_count suites of test_count
# tests: two minutes a suite and half a minute for each further test.
macro(add_one name filter suite_count test_count)
  math(EXPR timeout "(120 * ${suite_count} + 30 * (${test_count} - ${suite_count})) * ${timeout_scale}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} "
    "ENVIRONMENT [==[${TEST_ENVIRONMENT}]==] ${resources})\n")
endmacro()
set(batch "")
set(batch_count 0)
macro(add_batch)
  if(batch)
    set(resources "")
    set(timeout_scale 1)
    list(JOIN batch "," batch_name)
    list(TRANSFORM batch APPEND ".*" OUTPUT_VARIABLE batch_filter)
    list(JOIN batch_filter ":" batch_filter)
    list(LENGTH batch batch_suites)
    add_one("${batch_name}" "${batch_filter}" ${batch_suites} ${batch_count})
    set(batch "")
    set(batch_count 0)
  endif()
endmacro()
# The program suites take the lanes in turn.
set(next_lane 0)
list(LENGTH program_lanes lane_count)
foreach(suite IN LISTS suites)
  list(LENGTH tests_of_${suite} count)
  set(resources "")
  set(timeout_scale 1)
  if(suite MATCHES "${network_game_suites}")
    set(resources "COST 1000 PROCESSORS 2 RESOURCE_LOCK [==[${all_program_lanes}]==]")
    set(timeout_scale 4)
  elseif(suite MATCHES "${program_suites}")
    list(GET program_lanes ${next_lane} lane)
    math(EXPR next_lane "(${next_lane} + 1) % ${lane_count}")
    set(resources "COST 1000 RESOURCE_LOCK ${lane}")
    set(timeout_scale 4)
  endif()
  if(suite IN_LIST RUN_ALONE)
    foreach(test IN LISTS tests_of_${suite})
      add_one("${suite}.${test}" "${suite}.${test}" 1 1)
    endforeach()
  elseif(NOT resources STREQUAL "" OR suite IN_LIST own_process_suite_list)
    add_one("${suite}" "${suite}.*" 1 ${count})
  else()
    list(LENGTH batch batch_suites)
    math(EXPR batch_tests "${batch_count} + ${count}")
    if(batch_suites EQUAL batch_suite_limit OR (batch_suites GREATER 0 AND batch_tests GREATER batch_test_limit))
      add_batch()
    endif()
    list(APPEND batch "${suite}")
    math(EXPR batch_count "${batch_count} + ${count}")
  endif()
endforeach()
add_batch()
file(WRITE "${TEST_FILE}" "${script}")
