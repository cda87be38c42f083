#pragma once
// Owning pointers for GLib objects: the reference is dropped exactly once, when the owner goes.
// A holder that must not keep its object alive (a dialog's parent window) takes a WeakObject.
#include <memory>

#include <glib-object.h>

namespace tessoly::shell {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes over one reference (a new object, or a floating one already sunk).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace tessoly::shell

namespace tessoly::shell {

// A weak reference: reads empty once the object is gone, so a holder never keeps a dead pointer.
template <typename T>
class WeakObject {
 public:
  WeakObject() { g_weak_ref_init(&ref_, nullptr); }
  explicit WeakObject(T* object) { g_weak_ref_init(&ref_, object); }
  ~WeakObject() { g_weak_ref_clear(&ref_); }
  WeakObject(const WeakObject&) = delete;
  WeakObject& operator=(const WeakObject&) = delete;

  void set(T* object) { g_weak_ref_set(&ref_, object); }
  // A strong reference for as long as the caller needs the object, or empty.
  GObjectPtr<T> get() const { return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&ref_))); }

 private:
  mutable GWeakRef ref_;
};

}  // namespace tessoly::shell
