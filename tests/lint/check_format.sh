#!/usr/bin/env bash
# Fails when a C++ file of the program, the server, the tests, the tools or the benchmarks is not
# as the repository's .clang-format lays it out; `clang-format -i FILE` mends it.
set -euo pipefail

root="${1:?usage: check_format.sh SOURCE_DIR}"
format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null 2>&1; then
    echo "SKIP: $format is not installed (scripts/install-deps.sh installs it); layout not checked"
    exit 77
fi

cd "$root"
mapfile -d '' files < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'server/*.cpp' 'server/*.h' \
    'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h' 2>/dev/null ||
    find src server tests tools bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
if [ ${#files[@]} -eq 0 ]; then
    echo "no C++ files found under $root"
    exit 1
fi
if ! "$format" --dry-run -Werror "${files[@]}"; then
    echo "Not laid out as .clang-format says (see above); run: $format -i FILE"
    exit 1
fi
echo "${#files[@]} files laid out as .clang-format says"
