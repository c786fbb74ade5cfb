/*
 * Turns one parsed edit into a change of the stored policy. All name checks come before EditPolicy
 * opens the store, so a refused name leaves it untouched. The change itself is a callback that
 * EditPolicy runs on the freshly loaded policy.
 */
#include "EditCommand.h"

#include "CoderNameCheck.h"

namespace CodecPolicyTool {

void RunEdit(const Target& target, const Edit& edit, bool strict, std::ostream& out, std::ostream& err)
{
    RequireKnownCodec(edit.codecId);
    // The exclusive coder is stored whole; the other names go into lists.
    if (edit.kind != Edit::Kind::Exclusive)
        for (const std::string& name : edit.coders)
            RequireListableCoder(name);
    // Edits without coder names skip the check; an exclusive coder goes through it like the
    // others.
    const std::vector<std::string> unlisted =
        edit.coders.empty() ? std::vector<std::string>() : CheckCoderNames(target, edit.codecId, edit.coders, strict);

    const std::string& codecId = edit.codecId;
    EditPolicy(
        target,
        [&](Dravik::Host::CodecPolicy& policy) {
            switch (edit.kind) {
            case Edit::Kind::Order:
                policy.SetOrder(codecId, edit.coders);
                break;
            case Edit::Kind::Disable:
            case Edit::Kind::Enable:
                for (const std::string& name : edit.coders)
                    policy.SetDisabled(codecId, name, edit.kind == Edit::Kind::Disable);
                break;
            // front() needs an element, so the caller must supply the coder with this kind.
            case Edit::Kind::Exclusive:
                policy.SetExclusive(codecId, edit.coders.front(), true);
                break;
            // The name to release is taken from the policy loaded in this same transaction, so it
            // is the one stored now.
            case Edit::Kind::ClearExclusive:
                policy.SetExclusive(codecId, policy.GetExclusive(codecId), false);
                break;
            case Edit::Kind::Reset:
                policy.Reset(codecId);
                break;
            }
        },
        out);
    // Only an edit that went through has stored the names warned about.
    for (const std::string& name : unlisted)
        err << "codec-policy: warning: " << UnlistedCoderWarning(target, codecId, name) << '\n';
}

} // namespace CodecPolicyTool
