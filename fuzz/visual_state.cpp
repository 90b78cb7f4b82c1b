// libFuzzer target for an object visual's saved state as the view reads it:
// a particle instance record behind its byte count, then scale and variant.
#include "fuzz/fuzz_support.h"
#include "view/object_visual.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Quiet();
  fuzzsupport::InputStream in(data, size);
  CViewVisualService service;
  CObjectVisual visual;
  service.LoadState(in.get(), &visual);
  service.LoadState(in.get(), &visual);  // a second state replaces the first
  DetachAllVisualOwners();               // drops the state no model took
  return 0;
}
