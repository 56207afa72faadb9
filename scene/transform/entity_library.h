// The state each library of placed scene records keeps (terrain grids, particle systems): the
// records by number, the transform commands over them, the record the last command selected,
// and what set-up hands the library.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_record.h"
#include "runtime/core/image_links.h"
#include "runtime/core/numbered_store.h"
#include "scene/transform/entity_transforms.h"

namespace vantor::transform {

template <typename Record>
struct EntityLibrary {
    EntityLibrary(vantor::core::NumberRules rules, EntityCommands::Lookup lookup)
        : records{rules}, transforms{lookup} {}

    // Selects the record of a number for the transform commands; they report a missing one.
    vantor::core::EntityTransform* Select(int number) {
        current = records.Find(number);
        return current ? &current->transform : nullptr;
    }
    // Selects the record of a command's number, reporting the library's range and missing errors.
    Record* Checked(int number) {
        current = records.Get(number);
        return current;
    }

    vantor::core::NumberedStore<Record> records;
    EntityCommands transforms;
    Record* current = nullptr;
    IDirect3DDevice9* device = nullptr;
    CoreRecord* core = nullptr;
    vantor::core::ImageLinks images;
};

}  // namespace vantor::transform
