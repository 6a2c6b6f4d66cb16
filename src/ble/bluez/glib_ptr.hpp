/*
 * Supplies std::unique_ptr deleters that release GLib objects, variants, main-loop sources and
 * errors with their matching unref or free call. Each deleter skips null, so an empty owning
 * pointer can be reset or destroyed without a GLib warning.
 */
#pragma once
// Owning pointers for the GLib values the backend keeps.
#include <memory>

#include <gio/gio.h>

namespace tandrel::ble::bluez {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
// Works for any GObject-derived type, because the deleter takes a gpointer and drops exactly one
// reference.
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct VariantUnref {
  void operator()(GVariant* value) const {
    if (value != nullptr) g_variant_unref(value);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct SourceUnref {
  void operator()(GSource* source) const {
    if (source != nullptr) g_source_unref(source);
  }
};
using SourcePtr = std::unique_ptr<GSource, SourceUnref>;

struct ErrorFree {
  void operator()(GError* error) const {
    if (error != nullptr) g_error_free(error);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace tandrel::ble::bluez
