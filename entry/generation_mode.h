// "codepregen LEN [/max | /local [KEYS]]": reads the database, then
// generates codes until the code space of the length is saturated.
#pragma once

#include "database/data_module.h"
#include "entry/command_line.h"
#include "entry/run_record.h"
#include "generation/random_source.h"
#include "platform/platform.h"

namespace codepregen {

// Returns the exit status: kExitStopped after "Stopped. ", a stop request's
// status when one ended the run, kExitMemoryLimit when memory ran out,
// kExitUnsaved when accepted codes could not all be saved, or when the file
// lost records the run had read or written (whatever ended the run), kExitNoDatabase (or
// kExitNoSetting, kExitLoginRefused, kExitServerUnreachable for their causes) when the database
// could not be read and local mode was not entered, kExitFailure after a failure shown to the
// operator. REQUIRES: request.mode is kGenerate. |facts| learns whether the run went on in local
// mode, and how many codes it appended and left unsaved.
int RunGeneration(const RunRequest& request, const Platform& platform,
                  DataModuleFactory create_data_module, RandomSource& random, RunFacts* facts);

}  // namespace codepregen
