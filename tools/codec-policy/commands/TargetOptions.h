#pragma once

#include "commands/CommandLine.h"
#include "commands/Commands.h"

namespace CodecPolicyTool {

// What a command needs of the catalogue when the options give none of the user's own.
enum class CatalogueNeed {
    Framework,    // FFmpeg's codec ids: the command checks codec ids or asks FFmpeg about them
    StoredCodecs, // the codec ids the store holds keys for: the command only reads what is stored
    None,         // the command reads no policy through the catalogue
};

// Sets the catalogue the options ask for, or FFmpeg's when need is
// Framework (which loads FFmpeg's module), and says which store and policy a
// command works on; for StoredCodecs, the target says the catalogue is to be
// read from the store.
Target PrepareTarget(const GlobalOptions& options, CatalogueNeed need = CatalogueNeed::Framework);

} // namespace CodecPolicyTool
