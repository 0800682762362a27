/*
 * Keeps the run's single record and resets it whole.
 */
#include "state/run.h"

RunRecord runRecord;

void resetRun() { runRecord = RunRecord{}; }
