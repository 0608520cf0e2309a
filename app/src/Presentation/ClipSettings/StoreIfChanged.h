#pragma once

namespace ClipSettingsDetail {

// Stores the value when it differs by the type's operator== (QSizeF: fuzzy, lists: element by element in
// order, optionals: both empty or equal values); true when it did.
template <typename T> bool storeIfChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace ClipSettingsDetail
