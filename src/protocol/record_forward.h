// Forward declarations that let record headers name their JSON descriptors without pulling in
// the descriptor machinery; protocol/record_json.h brings the readers and writers.
#pragma once

namespace pelmor::json {
template <class R>
struct RecordDescriptor;
struct KindInfo;
class JsonReader;
class JsonWriter;
template <class T, class Enable>
struct Codec;
}  // namespace pelmor::json

// Declares the descriptor of record R, found by argument-dependent lookup.
#define PELMOR_JSON_RECORD(R) const ::pelmor::json::RecordDescriptor<R>& json_record_descriptor(const R*)
// Declares the names of kind E, found by argument-dependent lookup.
#define PELMOR_JSON_KIND(E) const ::pelmor::json::KindInfo& json_kind_info(const E*)
