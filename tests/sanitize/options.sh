# The sanitizers' run-time options for the sanitizer build's tests (sourced by
# scripts/test.sh --sanitize; source it by hand to run a test of build-asan
# alone). Any report ends the program with a failure: ASan stops at its first
# fault, an undefined-behaviour report stops it too (the build says so; only
# the third-party headers that ubsan.supp names are passed over),
# and a leak fails the program at its exit.
sanitize_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$sanitize_dir/ubsan.supp
export LSAN_OPTIONS=suppressions=$sanitize_dir/lsan.supp:print_suppressions=0
