// What a search found, as a value that knows its search: the request it ran
// with beside the result slots of the store it wrote. Records and files are
// read through it, so that they are read as the search that wrote them
// meant them. The slots stay in the store until the next search clears
// them; a results value outlives its run but not the next one's start.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "records/registry.h"
#include "records/repeat_records.h"
#include "run/search_request.h"
#include "store/store.h"

namespace rovalta {

class SearchResults {
 public:
  // No search yet: no request and no records.
  SearchResults() = default;
  SearchResults(const Store& store, std::shared_ptr<const SearchRequest> request)
      : store_(&store), request_(std::move(request)) {}

  // Null before any search.
  const SearchRequest* request() const { return request_.get(); }
  // Null before any search.
  const Store* store() const { return store_; }

  // The kind of copy the records describe: a pattern search finds direct
  // (forward) and mirrored (backward) copies only.
  RepeatKind repeat_kind() const {
    return rovalta::repeat_kind(request_->inverted, request_->kind == SearchKind::tandem && request_->complement);
  }

  struct Counts {
    std::int64_t records = 0, filled_slots = 0;
  };
  // How many records the filled slots hold: a walk over what was written.
  Counts counts() const {
    Counts found;
    for_each_slot([&found](std::int64_t, const std::string& text) {
      ++found.filled_slots;
      found.records += std::count(text.begin(), text.end(), '\r');
      return true;
    });
    return found;
  }

  // Calls `each(slot, text)` for every filled slot 1 to real_len - 1, in
  // order, until it returns false; safe while the search still writes.
  template <class Each>
  void for_each_slot(Each&& each) const {
    if (!store_) return;
    const std::int64_t end = store_->sequence().real_len;
    for (std::int64_t slot = next_filled_slot(*store_, 1); slot < end; slot = next_filled_slot(*store_, slot + 1))
      if (!each(slot, read_tandem_slot(*store_, slot))) return;
  }

 private:
  const Store* store_ = nullptr;
  std::shared_ptr<const SearchRequest> request_;
};

}  // namespace rovalta
