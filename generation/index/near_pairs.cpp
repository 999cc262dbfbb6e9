#include "generation/index/near_pairs.h"

#include <atomic>

#include "generation/run_each_on_own_thread.h"

namespace codepregen {
namespace part_pairs {

bool FindNearPairs(const Filings& filings, int code_len, uint64_t most,
                   std::vector<CodeValue>* found) {
  // Each filing lists into its own list; the lists are joined in the
  // filings' order.
  std::vector<CodeValue> listed[kFilings];
  std::atomic<uint64_t> listed_in_all{found->size()};
  std::atomic<bool> too_many{false};
  RunEachOnOwnThread(kFilings, [&](int f) {
    const Filing& filing = filings[f];
    std::vector<uint32_t> bucket;
    ForEachStoredBucket(filing.shards, [&](const Shard& s, uint64_t bucket_bits) {
      const uint64_t b = bucket_bits & s.bucket_mask;
      bucket.clear();
      for (uint64_t i = s.starts[b]; i < s.starts[b + 1]; ++i) bucket.push_back(s.Entry(i));
      const size_t before = listed[f].size();
      ForEachNearInBucket(&bucket, filing.part_bits, [&](uint32_t entry) {
        listed[f].push_back(CodeOfEntry(filing, code_len, (bucket_bits << s.width) | entry));
      });
      const size_t added = listed[f].size() - before;
      if (added > 0 && listed_in_all.fetch_add(added) + added > most) too_many = true;
      return !too_many;
    });
  });
  if (too_many) return false;
  for (const std::vector<CodeValue>& of_filing : listed) {
    found->insert(found->end(), of_filing.begin(), of_filing.end());
  }
  return true;
}

}  // namespace part_pairs
}  // namespace codepregen
