#pragma once

#include <memory>

#include <glib-object.h>

#include "util/c_deleter.h"

namespace mervalo::shell {

// Owns one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, CDeleter<g_object_unref>>;

template <typename T>
GObjectPtr<T> adopt_ref(T* object)
{
    return GObjectPtr<T>(object);
}

}
