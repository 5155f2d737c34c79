#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates every README figure: bash docs/figures/make.sh [OUTDIR]
#
# OUTDIR defaults to docs/figures.  PYTHON is an interpreter that imports
# tavisk (default: python3; a venv with pip install ./python will do), and
# the R figures are drawn by Rscript docs/figures/r_figures.R OUTDIR when
# that script is there.  Each figure is written whole or not at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here}
python=${PYTHON:-python3}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" -c 'import tavisk' 2>/dev/null || {
  echo "make.sh: $python cannot import tavisk; pip install ./python into a venv and set PYTHON" >&2
  exit 1
}

echo "== Python: $here/py_figures.py"
"$python" "$here/py_figures.py" "$out"

echo "== Python: $here/py_standardised.py"
"$python" "$here/py_standardised.py" "$out"

echo "== the command line"
# survival's lung data, with the groups by name: sex 1 is male, 2 female.
awk -F, 'BEGIN { OFS = "," } NR == 1 { $3 = "sex"; print; next }
         { $3 = ($3 == 1 ? "male" : "female"); print }' \
  "$here/../../python/tests/fixtures/lung_subjects.csv" > "$work/lung.csv"
"$python" -m tavisk "$work/lung.csv" --event status --group sex --pmix female=0.5 --nmix inf \
  --plot "$out/cli_lung.png" --title "lung: a mixture of half women, half men" \
  --xlabel days --size 8,5.2 --dpi 150 --risk-table > /dev/null
"$python" -m tavisk "$work/lung.csv" --event status --group sex --pmix female=0.5 --nmix inf \
  --band simultaneous --band-times 60,730 --seed 1 \
  --plot "$out/cli_lung_simultaneous.png" --title "lung: half women, a band from 60 to 730 days" \
  --xlabel days --size 8,5.2 --dpi 150 --risk-table > /dev/null
"$python" -m tavisk "$work/lung.csv" --event status --group sex --pmix female=0.5 --nmix inf \
  --times 180,365,730 --out "$out/cli_paper_table.csv" > /dev/null
cat "$out/cli_paper_table.csv"

if [ -f "$here/r_figures.R" ]; then
  echo "== R: $here/r_figures.R"
  Rscript "$here/r_figures.R" "$out"
fi
echo "== wrote the figures to $out"
