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
// command works on.
Target PrepareTarget(const GlobalOptions& options, CatalogueNeed need = CatalogueNeed::Framework);

// For StoredCodecs, and unless the options give a catalogue, makes the codec
// ids the target's store holds keys for the catalogue. It reads the store, so
// it comes once messages know the store's path.
void UseStoredCatalogue(const GlobalOptions& options, const Target& target, CatalogueNeed need);

} // namespace CodecPolicyTool
