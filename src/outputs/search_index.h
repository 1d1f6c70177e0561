// The client-side search index: one document per regular page, rewritable by plugins, written
// as search.json or as one Fuse index per language (JSON or a JavaScript file).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "outputs/output_context.h"
#include "protocol/output_records.h"

namespace pelmor::outputs {

// The Fuse index files of `documents` as (file name, content) pairs, one per language in
// order of first appearance.
Result<std::vector<std::pair<std::string, std::string>>, SiteError> write_search_index(
    const std::vector<protocol::SearchDocument>& documents, const SearchSettings& settings,
    const std::string& default_language, bool javascript);

// search.json: the whole list, pretty-printed.
std::string search_json(const std::vector<protocol::SearchDocument>& documents);

Result<void, SiteError> write_search(const OutputContext& ctx);

}  // namespace pelmor::outputs
