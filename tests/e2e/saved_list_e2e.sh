#!/usr/bin/env bash
# Runs the phases of the saved-list end-to-end test in order, each in a process of its own, all on one data
# folder (the display runner's temporary XDG_DATA_HOME).
set -u
test_exe=$1
status=0
for phase in Phase1 Phase2 Phase3 Phase4 Phase5 Phase6 Phase7; do
  "$test_exe" --gtest_filter="SavedListE2e.${phase}_*" || { status=1; echo "saved-list e2e: $phase failed" >&2; }
done
exit $status
