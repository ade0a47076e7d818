#include "tar/member_name_table.h"

#include <utility>

namespace tolvane {
namespace {

constexpr std::size_t kMinBuckets = 8;
// With a random seed a chain this long among a million names is beyond
// chance; meeting one means the names were made to collide.
constexpr std::size_t kMaxChain = 48;

}  // namespace

MemberNameTable::MemberNameTable(const NameSource* source, MemberNameHash hash)
    : source_(source), hash_(hash) {}

MemberNameTable::~MemberNameTable() = default;
MemberNameTable::MemberNameTable(MemberNameTable&&) noexcept = default;
MemberNameTable& MemberNameTable::operator=(MemberNameTable&&) noexcept =
    default;

bool MemberNameTable::Insert(uint32_t id) {
  const std::string_view name = source_->NameOf(id);
  if (ordered_) {
    const bool added = ordered_->insert(id).second;
    if (added) ++count_;
    return added;
  }
  if (nodes_.size() >= buckets_.size()) Grow();
  const auto hash = static_cast<uint32_t>(hash_(name));
  uint32_t& head = buckets_[hash & (buckets_.size() - 1)];
  std::size_t chain = 0;
  for (uint32_t at = head; at != 0; at = nodes_[at - 1].next) {
    const Node& node = nodes_[at - 1];
    if (node.hash == hash && source_->NameOf(node.id) == name) return false;
    ++chain;
  }
  if (chain >= kMaxChain) {
    MoveToOrdered();
    return Insert(id);
  }
  nodes_.push_back(Node{hash, id, head});
  head = static_cast<uint32_t>(nodes_.size());
  ++count_;
  return true;
}

std::optional<uint32_t> MemberNameTable::Find(std::string_view name) const {
  if (ordered_) {
    const auto it = ordered_->find(name);
    if (it == ordered_->end()) return std::nullopt;
    return *it;
  }
  if (buckets_.empty()) return std::nullopt;
  const auto hash = static_cast<uint32_t>(hash_(name));
  for (uint32_t at = buckets_[hash & (buckets_.size() - 1)]; at != 0;
       at = nodes_[at - 1].next) {
    const Node& node = nodes_[at - 1];
    if (node.hash == hash && source_->NameOf(node.id) == name) return node.id;
  }
  return std::nullopt;
}

void MemberNameTable::Clear() {
  buckets_ = {};
  nodes_ = {};
  ordered_.reset();
  count_ = 0;
}

void MemberNameTable::ShrinkToFit() { nodes_.shrink_to_fit(); }

std::size_t MemberNameTable::MemoryUsage() const {
  std::size_t bytes = buckets_.capacity() * sizeof(uint32_t) +
                      nodes_.capacity() * sizeof(Node);
  // A red-black node holds three links and a colour beside the id.
  if (ordered_) bytes += ordered_->size() * (4 * sizeof(void*) + sizeof(uint32_t));
  return bytes;
}

void MemberNameTable::Grow() {
  // Built aside and swapped in, so that running out of memory leaves the
  // table as it was.
  const std::size_t count =
      buckets_.empty() ? kMinBuckets : buckets_.size() * 2;
  std::vector<uint32_t> buckets(count, 0);
  nodes_.reserve(count);
  const std::size_t mask = count - 1;
  // Relinking keeps each chain's order from newest to oldest per bucket;
  // only membership matters for a set.
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& node = nodes_[i];
    uint32_t& head = buckets[node.hash & mask];
    node.next = head;
    head = static_cast<uint32_t>(i + 1);
  }
  buckets_ = std::move(buckets);
}

void MemberNameTable::MoveToOrdered() {
  auto ordered = std::make_unique<OrderedIds>(IdLess{source_});
  for (const Node& node : nodes_) ordered->insert(node.id);
  ordered_ = std::move(ordered);
  buckets_ = {};
  nodes_ = {};
}

}  // namespace tolvane
