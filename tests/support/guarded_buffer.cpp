// SPDX-License-Identifier: MIT
#include "guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pelkam::test {

namespace {
// Each buffer is one anonymous mapping whose first and last pages stay inaccessible, with whole
// writable pages between them and the data pushed against one end.
size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}
}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, Placement placement) : size_(size) {
  const size_t page = PageSize();
  usableSize_ = (size + page - 1) / page * page;
  if (usableSize_ == 0) usableSize_ = page;
  mapped_ = usableSize_ + 2 * page;
  void* base = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) Fail("mmap");
  base_ = static_cast<uint8_t*>(base);
  usable_ = base_ + page;
  if (mprotect(usable_, usableSize_, PROT_READ | PROT_WRITE) != 0) Fail("mprotect");
  // Only the chosen side is exact. With 4096-byte pages and size 100, EndsAtGuard puts the data at
  // offset 3996, so a stray access just before it still lands in writable memory.
  data_ = placement == Placement::StartsAtGuard ? usable_ : usable_ + usableSize_ - size;
}

GuardedBuffer::~GuardedBuffer() { munmap(base_, mapped_); }

void GuardedBuffer::MakeReadOnly() {
  if (mprotect(usable_, usableSize_, PROT_READ) != 0) Fail("mprotect");
}

const void* GuardedBuffer::Inaccessible() {
  // Size 0 still gets a mapping, and base_ is its leading guard page.
  static const GuardedBuffer guard(0, Placement::StartsAtGuard);
  return guard.base_;
}

}  // namespace pelkam::test
