#!/bin/bash
# Dask workers for tvpmex.run_many and tvpmex.tvp_forecast_study, as a Slurm
# job array: each array task is one worker of one core and one thread.
# docs/cluster.md explains the whole set-up.
#
# First, on the login node (or in a job of its own), the scheduler:
#     ~/tvp-env/bin/python -m dask scheduler --no-dashboard \
#         --scheduler-file ~/tvp-cluster/scheduler.json
# then the workers:
#     sbatch examples/dask_workers.slurm
# and, in Python on the login node:
#     client = distributed.Client(scheduler_file="~/tvp-cluster/scheduler.json")
#
# Give more workers at any time by submitting the array again (or a part of
# it): they join the scheduler as they start. The scheduler gives the jobs of
# a worker that ends (time limit, preemption, a failed node) to the others.

#SBATCH --job-name=tvp-workers
#SBATCH --array=1-32
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem-per-cpu=4G
#SBATCH --time=12:00:00
#SBATCH --output=tvp-workers-%A_%a.out

# The Python environment with tvpmex (the same version as the client's:
# another version of tvpmex may give other bits, CHANGELOG.md names them).
TVP_ENV=${TVP_ENV:-$HOME/tvp-env}
SCHEDULER_FILE=${SCHEDULER_FILE:-$HOME/tvp-cluster/scheduler.json}

# One thread of the plug-ins' core and of the BLAS per worker: jobs run side
# by side, one per core, and the thread count never changes a bit.
export TVP_THREADS=1 OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1

# --nthreads 1: one job at a time per worker. --death-timeout: a worker that
# finds no scheduler for 10 minutes ends, so a forgotten array does not hold
# its nodes. --lifetime: end (handing the scheduler back what the worker
# holds) before Slurm's time limit kills it.
exec "$TVP_ENV/bin/python" -m dask worker \
    --scheduler-file "$SCHEDULER_FILE" \
    --nthreads 1 --nworkers 1 \
    --memory-limit "${SLURM_MEM_PER_CPU:-4096}MiB" \
    --death-timeout 600 \
    --lifetime "710 minutes" --lifetime-stagger "5 minutes" \
    --no-dashboard \
    --name "tvp-${SLURM_ARRAY_JOB_ID:-0}-${SLURM_ARRAY_TASK_ID:-0}" \
    --local-directory "${TMPDIR:-/tmp}"
