#pragma once

// Registers the value types that clip settings carry in QVariants (optionals, option lists, crop
// models) by name, so property snapshots, queued signals and name look-ups know them. Qt compares
// such variants with the types' operator==. Safe to call more than once.
namespace ClipSettingsMetaTypes {

void registerAll();

} // namespace ClipSettingsMetaTypes
