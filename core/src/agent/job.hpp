// A print job as the cloud queues it: its envelope and the document to print. Each element of the fetched
// list is decoded on its own, in one pass over the parsed value; an element that fails affects only its
// own job, which the poll loop still acknowledges as broken when its id can be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "printer/payload.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace morvika::agent {

// The job's target for every configured printer.
inline constexpr std::string_view kBroadcastTarget = "all";

struct Job {
  std::int64_t id = 0;
  std::string type;
  std::string target;  // a printer target name, or "all"
  std::optional<std::int64_t> order_id;
  printer::Payload payload;
  std::uint32_t attempts = 0;  // as the cloud counts them; the agent gives it no meaning
};

// Decodes one element of the job list: an object (or an array of the values in field order) with "id" (an
// integer, or a text holding one), "type", "target", "order_id" (also "orderId"), "payload" (also
// "payloadJson"; an object, never a JSON text) and "attempts". A field given under both of its names, a
// missing required key, a value of the wrong kind anywhere in the document: the whole job fails, with a
// text naming what failed.
Result<Job> decode_job(const Json& value);

// The id of an element decode_job refused, when it can still be read: an object whose "id" is an integer
// in the signed 64-bit range, or a text holding one (optional sign, digits only).
std::optional<std::int64_t> salvage_job_id(const Json& value);

}  // namespace morvika::agent
