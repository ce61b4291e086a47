# One bounded, repeatable libFuzzer run: a fresh working corpus (new inputs
# go there, never into the seed folder), the seeds and dictionary from the
# source tree, a fixed seed and number of executions. Fails on any finding;
# the input that broke an invariant is kept in the working folder.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -seed=${SEED} -dict=${DICT} -timeout=10 -rss_limit_mb=2048
          -max_len=${MAX_LEN} -print_final_stats=1 -artifact_prefix=${WORK}/ ${WORK}/corpus ${SEEDS}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); the input is in ${WORK}")
endif()
