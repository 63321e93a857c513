# The fuzz targets, one fuzz/<name>.cpp each: built as libFuzzer binaries by
# fuzz/CMakeLists.txt and replayed by the ordinary test builds
# (tests/CMakeLists.txt), both from this one list.
set(ZOLVI_FUZZ_TARGETS json cli request_target body_decoders incoming_request env_file
  secrets_env_file deploy_form eszip_reader)

# zolvi_fuzz_entry_name(<name> <out>): the name a target's entry point takes
# when all targets share one binary, "fuzz" and the name in camel case
# (request_target: fuzzRequestTarget).
function(zolvi_fuzz_entry_name name out)
  string(REPLACE "_" ";" words "${name}")
  set(entry fuzz)
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(APPEND entry "${first}${rest}")
  endforeach()
  set(${out} ${entry} PARENT_SCOPE)
endfunction()
