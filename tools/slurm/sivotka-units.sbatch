#!/usr/bin/env bash
# Slurm batch script for the work units of a plan made by `sivotka-units plan`.
#
#   sbatch --array=0-15 --cpus-per-task=8 sivotka-units.sbatch DIR
#       one array task per unit: `sivotka-units run DIR`, which takes the unit
#       from SLURM_ARRAY_TASK_ID and its cores from SLURM_CPUS_PER_TASK
#   sbatch --dependency=afterok:JOBID sivotka-units.sbatch --merge DIR INTO
#       after every unit: `sivotka-units merge DIR` in the directory INTO
#
# The cores per task are sbatch's --cpus-per-task (1 unless given). DIR and
# INTO should be absolute paths on a file system that every node shares.
# tools/slurm/submit does both submissions. The program is $SIVOTKA_UNITS, or
# sivotka-units on PATH.
#SBATCH --job-name=sivotka-units
#SBATCH --nodes=1
#SBATCH --ntasks=1
set -euo pipefail

units=${SIVOTKA_UNITS:-sivotka-units}

if [ "${1:-}" = --merge ]; then
  [ $# -eq 3 ] || { echo "usage: sivotka-units.sbatch --merge DIR INTO" >&2; exit 2; }
  mkdir -p "$3"
  cd "$3"
  exec "$units" merge "$2"
fi

[ $# -eq 1 ] || { echo "usage: sivotka-units.sbatch DIR (as an array job)" >&2; exit 2; }
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || { echo "sivotka-units.sbatch: not an array task (sbatch --array=...)" >&2; exit 2; }
echo "unit $SLURM_ARRAY_TASK_ID on $(hostname) with ${SLURM_CPUS_PER_TASK:-1} cores"
exec "$units" run "$1"
