#!/usr/bin/env bash
# Runs every suite, even after one fails, and fails when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
failed=()
for suite in test-web test-service test-shell test-e2e; do
  echo "=== $suite"
  if ! make --no-print-directory "$suite"; then failed+=("$suite"); fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All suites passed."
