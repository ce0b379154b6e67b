// The C interface (sivotka/sivotka.h): each call runs the C++ one inside a
// handler that turns its exception into a code and the calling thread's
// message, so that none crosses into C.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "sivotka/sivotka.h"
#include "sivotka/sivotka.hpp"

// The handles of the header, defined here, outside the namespace, as C
// declares them.
struct sivotka_iterator {
  // Held by value: creating the handle makes the iterator, and deleting the handle is all the
  // clean-up it needs.
  sivotka::iterator it;
};

struct sivotka_iterator_u128 {
  sivotka::wide_iterator it;
};

// sivotka_run passes the address of set itself to the C++ run as its cancel flag, so a flag must
// outlive the run it was given to.
struct sivotka_flag {
  std::atomic<bool> set{false};
};
// Setting it from a signal handler must take no lock.
static_assert(std::atomic<bool>::is_always_lock_free);

namespace {

// The calling thread's last failure. A fixed buffer: recording a failure
// must not fail itself (an allocation when memory ran out).
thread_local char last_failure[256] = "";

// Hands the code back so that a caller can record and return in one statement. A success never
// comes here, so an old message stays in the buffer: it tells something only after a call on the
// same thread returned a code other than SIVOTKA_OK.
int fail(int code, const char* message) noexcept {
  // Copies at most 255 bytes, so a longer message is cut; strncpy then leaves no terminator, and
  // the next line puts it in the last byte.
  std::strncpy(last_failure, message, sizeof last_failure - 1);
  last_failure[sizeof last_failure - 1] = '\0';
  return code;
}

// The one place where exceptions become codes. The handlers run from the special types to
// std::exception: placed earlier, that one would catch the others too, and their codes would be
// lost. As the function is noexcept, an exception that got past the handlers would end the program
// instead of reaching C.
template <typename Call>
int guarded(Call&& call) noexcept {
  try {
    call();
    return SIVOTKA_OK;
  } catch (const std::invalid_argument& e) {
    // The text belongs to the exception, which is gone once the handler ends; fail copies it
    // before that.
    return fail(SIVOTKA_INVALID_ARGUMENT, e.what());
  } catch (const std::out_of_range& e) {
    return fail(SIVOTKA_OUT_OF_RANGE, e.what());
  } catch (const std::length_error&) {
    // A list longer than a vector can be: more memory than can be had.
    return fail(SIVOTKA_OUT_OF_MEMORY, "sivotka: the list would be longer than memory can hold");
  } catch (const std::bad_alloc& e) {
    // The library's own carry the size asked for; the standard one says little.
    return fail(SIVOTKA_OUT_OF_MEMORY,
                std::strstr(e.what(), "memory") != nullptr ? e.what() : "sivotka: not enough memory");
  } catch (const std::exception& e) {
    return fail(SIVOTKA_OTHER, e.what());
  } catch (...) {
    return fail(SIVOTKA_OTHER, "sivotka: an unknown failure");
  }
}

// Tested before guarded in each call that takes a result pointer, so nothing is computed when
// there is nowhere to put it.
int null_argument() noexcept { return fail(SIVOTKA_INVALID_ARGUMENT, "sivotka: a null pointer where a result goes"); }

// A list handed out to C. The array is the vector's own, one element in: the
// element before it holds, in its last bytes, the address of the owner that
// keeps the vector, which sivotka_free finds there. So a list of primes is
// handed out as the C++ call made it, neither copied nor held twice.
struct ListOwner {
  // Virtual, because sivotka_free deletes through this base without knowing the type of the
  // elements.
  virtual ~ListOwner() = default;
};

template <typename T>
struct VectorOwner final : ListOwner {
  std::vector<T> list;
};

// The owner's address as the number kept before the array.
using Address = std::uintptr_t;

// Takes the list over and returns its first element, with the owner's address in the bytes just
// before. An 8-byte element in front is filled by a 64-bit address; of a 16-byte one the address
// takes bytes 8 to 15. What is returned must go back through sivotka_free: free() or delete on it
// would be given a pointer into the middle of an allocation.
template <typename T>
T* hand_out(std::vector<T>&& list, std::size_t& size) {
  // For the lists of numbers the sides are one type on a 64-bit target.
  static_assert(sizeof(T) >= sizeof(Address) && alignof(T) >= alignof(Address));  // NOLINT(misc-redundant-expression)
  // Read before the vector is moved from, and without the extra element in front: the caller sees
  // only its own numbers.
  size = list.size();
  // An empty list has no array and no owner: null with size 0, which sivotka_free accepts.
  if (list.empty()) return nullptr;
  // Held by a unique_ptr while the steps below may still throw: a failed allocation then frees the
  // owner and whatever it holds.
  auto owner = std::make_unique<VectorOwner<T>>();
  if (list.size() < list.capacity()) {
    // Room for the element in front: the elements move up by one in place.
    owner->list = std::move(list);
    // The move kept the array and its capacity, so this insert does not allocate: 5 numbers in
    // room for 8 move from places 0–4 to places 1–5.
    owner->list.insert(owner->list.begin(), T{});
  } else {
    // A full vector would grow to twice its size: the new one is exact.
    owner->list.reserve(list.size() + 1);
    // The placeholder goes in first and the numbers after it; with n + 1 reserved, neither step
    // allocates again.
    owner->list.push_back(T{});
    owner->list.insert(owner->list.end(), list.begin(), list.end());
    // Gives the old array back now; clear() would keep its capacity.
    std::vector<T>().swap(list);
  }
  // Taken after the last change to the vector, since growth would move the array. From here on the
  // vector must stay as it is: the caller holds a pointer into it.
  T* const first = owner->list.data() + 1;
  // Cast to ListOwner* before it becomes a number, because sivotka_free turns the number back into
  // exactly that type. After release() no smart pointer holds the owner, so nothing that can throw
  // may follow.
  const auto address = reinterpret_cast<Address>(static_cast<ListOwner*>(owner.release()));
  // Counted back from the first element, not forward from the array's start, so sivotka_free finds
  // the address without knowing sizeof(T).
  std::memcpy(reinterpret_cast<unsigned char*>(first) - sizeof(Address), &address, sizeof(Address));
  return first;
}

// Mind the order: sivotka_u128 is filled low word first, while from_parts in number() takes the
// high word first.
sivotka_u128 wide(const sivotka::uint128& n) { return sivotka_u128{n.low(), n.high()}; }

// The library checks every bound against its limit, and names it.
sivotka::uint128 number(const sivotka_u128& n) { return sivotka::uint128::from_parts(n.high, n.low); }

// A list of uint128 as the C interface's, number by number: sivotka_u128
// has its low word first, uint128 its high one. (One element more is
// reserved, for hand_out's owner in front.)
std::vector<sivotka_u128> c_numbers(const std::vector<sivotka::uint128>& list) {
  // The extra place makes hand_out take its in-place branch; an exactly full vector would be
  // copied a second time there.
  std::vector<sivotka_u128> out;
  out.reserve(list.size() + 1);
  for (const sivotka::uint128& n : list) out.push_back(wide(n));
  return out;
}

// The C progress callback behind the C++ one.
struct Progress {
  void (*call)(void* state, sivotka_u128 position);
  void* state;
};

// The state is the Progress that sivotka_run keeps on its stack; it unpacks the C function and
// that function's own state.
void progress_to_c(void* state, sivotka::uint128 position) {
  const auto& p = *static_cast<const Progress*>(state);
  p.call(p.state, wide(position));
}

}  // namespace

extern "C" {

// The pointer is to the calling thread's own buffer, which the next failure on that thread
// overwrites. A failure on another thread does not show here, so ask on the thread whose call
// failed.
const char* sivotka_last_error(void) { return last_failure; }

const char* sivotka_version(void) { return sivotka::version(); }

// Takes only what hand_out returned, the very pointer and only once: it reads the bytes in front
// of it as an owner's address. Iterators and flags have their own free functions.
void sivotka_free(void* p) {
  if (p == nullptr) return;
  Address address = 0;
  std::memcpy(&address, static_cast<unsigned char*>(p) - sizeof(Address), sizeof(Address));
  delete reinterpret_cast<ListOwner*>(address);
}

int sivotka_count_primes(uint64_t start, uint64_t stop, int threads, uint64_t* count) {
  if (count == nullptr) return null_argument();
  // The assignment comes after the call has returned, so a call that throws leaves *count as it
  // was.
  return guarded([&] { *count = sivotka::count_primes(start, stop, threads); });
}

int sivotka_count_tuplets(int k, uint64_t start, uint64_t stop, int threads, uint64_t* count) {
  if (count == nullptr) return null_argument();
  return guarded([&] { *count = sivotka::count_tuplets(k, start, stop, threads); });
}

int sivotka_count_all(uint64_t start, uint64_t stop, int threads, uint64_t counts[7]) {
  if (counts == nullptr) return null_argument();
  return guarded([&] {
    const std::array<std::uint64_t, sivotka::kind_count> all = sivotka::count_all(start, stop, threads);
    // Writes kind_count numbers. The 7 in the parameter is no check, as an array parameter is just
    // a pointer: the caller must provide the room.
    std::copy(all.begin(), all.end(), counts);
  });
}

int sivotka_nth_prime(int64_t n, uint64_t start, uint64_t* prime) {
  if (prime == nullptr) return null_argument();
  return guarded([&] { *prime = sivotka::nth_prime(n, start); });
}

int sivotka_primes(uint64_t start, uint64_t stop, uint64_t** primes, size_t* size) {
  if (primes == nullptr || size == nullptr) return null_argument();
  return guarded([&] {
    std::size_t n = 0;
    // Into locals first: the caller's two variables are set together, once nothing can throw any
    // more, so a failure changes neither of them.
    std::uint64_t* list = hand_out(sivotka::primes(start, stop), n);
    *primes = list;
    *size = n;
  });
}

int sivotka_primes_n(uint64_t n, uint64_t start, uint64_t** primes, size_t* size) {
  if (primes == nullptr || size == nullptr) return null_argument();
  return guarded([&] {
    std::size_t got = 0;
    std::uint64_t* list = hand_out(sivotka::primes_n(n, start), got);
    *primes = list;
    *size = got;
  });
}

int sivotka_tuplets(int k, uint64_t start, uint64_t stop, uint64_t** members, size_t* count) {
  if (members == nullptr || count == nullptr) return null_argument();
  return guarded([&] {
    std::size_t n = 0;
    // The members lie one after another in a flat array and n counts numbers, while the caller
    // gets tuplets: with k = 2, 10 numbers give a count of 5, and the array has count · k
    // elements.
    std::uint64_t* list = hand_out(sivotka::tuplets(k, start, stop), n);
    *members = list;
    *count = n / static_cast<std::size_t>(k);
  });
}

int sivotka_gaps(uint64_t start, uint64_t stop, uint64_t threshold, int records, sivotka_gap** gaps, size_t* size) {
  if (gaps == nullptr || size == nullptr) return null_argument();
  // Compares the sizes only; the loop below copies field by field and does not rely on the two
  // having one layout.
  static_assert(sizeof(sivotka_gap) == sizeof(sivotka::gap));
  return guarded([&] {
    const std::vector<sivotka::gap> found = sivotka::gaps(start, stop, threshold, records != 0);
    std::vector<sivotka_gap> list;
    // One place more than the gaps, so that hand_out can shift them without a new array.
    list.reserve(found.size() + 1);
    for (const sivotka::gap& g : found) list.push_back(sivotka_gap{g.prime, g.length});
    std::size_t n = 0;
    sivotka_gap* out = hand_out(std::move(list), n);
    *gaps = out;
    *size = n;
  });
}

int sivotka_iterator_create(uint64_t start, sivotka_iterator** it) {
  if (it == nullptr) return null_argument();
  // This allocation is outside guarded, so it must report failure by a null pointer, not by an
  // exception. *it is written only on success.
  auto* made = new (std::nothrow) sivotka_iterator{sivotka::iterator(start)};
  if (made == nullptr) return fail(SIVOTKA_OUT_OF_MEMORY, "sivotka: out of memory for an iterator");
  *it = made;
  return SIVOTKA_OK;
}

int sivotka_iterator_next(sivotka_iterator* it, uint64_t* prime) {
  if (it == nullptr || prime == nullptr) return null_argument();
  return guarded([&] { *prime = it->it.next_prime(); });
}

int sivotka_iterator_prev(sivotka_iterator* it, uint64_t* prime) {
  if (it == nullptr || prime == nullptr) return null_argument();
  return guarded([&] { *prime = it->it.prev_prime(); });
}

int sivotka_iterator_jump(sivotka_iterator* it, uint64_t start) {
  if (it == nullptr) return null_argument();
  it->it.jump_to(start);
  return SIVOTKA_OK;
}

// Deleting null does nothing, so a handle that was set to null and never created may be passed.
void sivotka_iterator_free(sivotka_iterator* it) { delete it; }

int sivotka_count_primes_u128(sivotka_u128 start, sivotka_u128 stop, int threads, uint64_t* count) {
  if (count == nullptr) return null_argument();
  return guarded([&] { *count = sivotka::count_primes(number(start), number(stop), threads); });
}

int sivotka_count_tuplets_u128(int k, sivotka_u128 start, sivotka_u128 stop, int threads, uint64_t* count) {
  if (count == nullptr) return null_argument();
  return guarded([&] { *count = sivotka::count_tuplets(k, number(start), number(stop), threads); });
}

int sivotka_count_all_u128(sivotka_u128 start, sivotka_u128 stop, int threads, uint64_t counts[7]) {
  if (counts == nullptr) return null_argument();
  return guarded([&] {
    const std::array<std::uint64_t, sivotka::kind_count> all = sivotka::count_all(number(start), number(stop), threads);
    std::copy(all.begin(), all.end(), counts);
  });
}

int sivotka_nth_prime_u128(int64_t n, sivotka_u128 start, sivotka_u128* prime) {
  if (prime == nullptr) return null_argument();
  return guarded([&] { *prime = wide(sivotka::nth_prime(n, number(start))); });
}

int sivotka_primes_u128(sivotka_u128 start, sivotka_u128 stop, sivotka_u128** primes, size_t* size) {
  if (primes == nullptr || size == nullptr) return null_argument();
  return guarded([&] {
    std::size_t n = 0;
    // The uint128 list is a temporary that lives to the end of this statement, so it and its
    // converted copy are in memory together; a list of 64-bit primes needs no such copy.
    sivotka_u128* list = hand_out(c_numbers(sivotka::primes(number(start), number(stop))), n);
    *primes = list;
    *size = n;
  });
}

int sivotka_primes_n_u128(uint64_t n, sivotka_u128 start, sivotka_u128** primes, size_t* size) {
  if (primes == nullptr || size == nullptr) return null_argument();
  return guarded([&] {
    std::size_t got = 0;
    sivotka_u128* list = hand_out(c_numbers(sivotka::primes_n(n, number(start))), got);
    *primes = list;
    *size = got;
  });
}

int sivotka_tuplets_u128(int k, sivotka_u128 start, sivotka_u128 stop, sivotka_u128** members, size_t* count) {
  if (members == nullptr || count == nullptr) return null_argument();
  return guarded([&] {
    std::size_t n = 0;
    sivotka_u128* list = hand_out(c_numbers(sivotka::tuplets(k, number(start), number(stop))), n);
    *members = list;
    *count = n / static_cast<std::size_t>(k);
  });
}

int sivotka_gaps_u128(sivotka_u128 start, sivotka_u128 stop, uint64_t threshold, int records, sivotka_gap_u128** gaps,
                      size_t* size) {
  if (gaps == nullptr || size == nullptr) return null_argument();
  return guarded([&] {
    const std::vector<sivotka::wide_gap> found = sivotka::gaps(number(start), number(stop), threshold, records != 0);
    std::vector<sivotka_gap_u128> list;
    list.reserve(found.size() + 1);
    // Only the prime needs two words; the length goes over as it is.
    for (const sivotka::wide_gap& g : found) list.push_back(sivotka_gap_u128{wide(g.prime), g.length});
    std::size_t n = 0;
    sivotka_gap_u128* out = hand_out(std::move(list), n);
    *gaps = out;
    *size = n;
  });
}

int sivotka_iterator_u128_create(sivotka_u128 start, sivotka_iterator_u128** it) {
  if (it == nullptr) return null_argument();
  auto* made = new (std::nothrow) sivotka_iterator_u128{sivotka::wide_iterator(number(start))};
  if (made == nullptr) return fail(SIVOTKA_OUT_OF_MEMORY, "sivotka: out of memory for an iterator");
  *it = made;
  return SIVOTKA_OK;
}

int sivotka_iterator_u128_next(sivotka_iterator_u128* it, sivotka_u128* prime) {
  if (it == nullptr || prime == nullptr) return null_argument();
  return guarded([&] { *prime = wide(it->it.next_prime()); });
}

int sivotka_iterator_u128_prev(sivotka_iterator_u128* it, sivotka_u128* prime) {
  if (it == nullptr || prime == nullptr) return null_argument();
  return guarded([&] { *prime = wide(it->it.prev_prime()); });
}

int sivotka_iterator_u128_jump(sivotka_iterator_u128* it, sivotka_u128 start) {
  if (it == nullptr) return null_argument();
  it->it.jump_to(number(start));
  return SIVOTKA_OK;
}

void sivotka_iterator_u128_free(sivotka_iterator_u128* it) { delete it; }

int sivotka_flag_create(sivotka_flag** flag) {
  if (flag == nullptr) return null_argument();
  // The member's initializer makes a new flag start unset.
  auto* made = new (std::nothrow) sivotka_flag;
  if (made == nullptr) return fail(SIVOTKA_OUT_OF_MEMORY, "sivotka: out of memory for a flag");
  *flag = made;
  return SIVOTKA_OK;
}

// A null flag is ignored, and no failure is recorded: the function is one atomic store, which
// keeps it fit for a signal handler.
void sivotka_flag_set(sivotka_flag* flag) {
  if (flag != nullptr) flag->set.store(true);
}

// Not while a run that was given this flag is still going: the run reads it until it returns.
void sivotka_flag_free(sivotka_flag* flag) { delete flag; }

// Copies the defaults from a fresh sivotka::options, so they are kept in one place. Call it before
// setting single fields, as sivotka_run reads every one. The fields not copied here, directory,
// progress, progress_state and cancel, stay null from the clearing, which sivotka_run takes as not
// given.
int sivotka_options_init(sivotka_options* options) {
  if (options == nullptr) return null_argument();
  const sivotka::options d;
  *options = sivotka_options{};
  options->start = wide(d.start);
  options->stop = wide(d.stop);
  options->count = d.count;
  options->write = d.write;
  options->gaps = d.gaps ? 1 : 0;
  options->gap_threshold = d.gap_threshold;
  options->every_gap = d.every_gap ? 1 : 0;
  options->segment_bytes = d.segment_bytes;
  options->block_bytes = d.block_bytes;
  options->presieve_limit = d.presieve_limit;
  options->threads = d.threads;
  options->chunk_numbers = d.chunk_numbers;
  options->gaps_from_first_prime = d.gaps_from_first_prime ? 1 : 0;
  return SIVOTKA_OK;
}

// Translates the options, runs, and translates the result, all inside guarded; only the message of
// a cancelled run is made after it. When the run throws, *result is not written.
int sivotka_run(const sivotka_options* options, sivotka_result* result) {
  if (options == nullptr || result == nullptr) return null_argument();
  // Carried out of the lambda for the test after it. They keep these values when the run throws,
  // and the failure's own code is returned.
  bool complete = true;
  sivotka::uint128 stopped_at = 0;
  const int code = guarded([&] {
    sivotka::options o;
    o.start = number(options->start);
    o.stop = number(options->stop);
    o.count = options->count;
    o.write = options->write;
    o.gaps = options->gaps != 0;
    o.gap_threshold = options->gap_threshold;
    o.every_gap = options->every_gap != 0;
    o.segment_bytes = options->segment_bytes;
    o.block_bytes = options->block_bytes;
    o.presieve_limit = options->presieve_limit;
    o.threads = options->threads;
    o.chunk_numbers = options->chunk_numbers;
    o.gaps_from_first_prime = options->gaps_from_first_prime != 0;
    // A null directory leaves the C++ default in place; a std::string must not be assigned from
    // null.
    if (options->directory != nullptr) o.directory = options->directory;
    // The address of the live atomic, not its present value: a flag set during the run is seen by
    // it.
    o.cancel = options->cancel != nullptr ? &options->cancel->set : nullptr;
    // Declared outside the if below, so that it is still alive while the run calls back through
    // its address.
    Progress progress{options->progress, options->progress_state};
    if (options->progress != nullptr) {
      o.progress = progress_to_c;
      o.progress_state = &progress;
    }
    const sivotka::result r = sivotka::run(o);
    // Zeroed first: the error count starts at 0, and the file names cut by strncpy below find
    // their terminator already there.
    sivotka_result out{};
    for (int k = 0; k < sivotka::kind_count; ++k) out.counts[k] = r.counts[k];
    for (int i = 0; i < 3; ++i) out.milliseconds[i] = r.milliseconds[i];
    out.complete = r.complete ? 1 : 0;
    out.stopped_at = wide(r.stopped_at);
    out.threads = r.threads;
    out.threads_asked = r.threads_asked;
    out.thread_error = r.thread_error;
    out.first_prime = wide(r.first_prime);
    out.last_prime = wide(r.last_prime);
    for (const sivotka::file_error& e : r.file_errors) {
      // The C result has a fixed number of places: the first errors are kept, later ones dropped,
      // and the count never exceeds the array.
      if (out.file_error_count == sizeof out.file_errors / sizeof out.file_errors[0]) break;
      sivotka_file_error& f = out.file_errors[out.file_error_count++];
      // One byte less than the array, so the last one stays the zero set above; a longer name is
      // cut.
      std::strncpy(f.file, e.file.c_str(), sizeof f.file - 1);
      f.error = e.error;
    }
    *result = out;
    complete = r.complete;
    stopped_at = r.stopped_at;
  });
  // A cancelled run is a code other than SIVOTKA_OK with *result filled in all the same: its
  // counts hold for the numbers below stopped_at.
  if (code != SIVOTKA_OK || complete) return code;
  // The words before the number take 60 characters, which leaves room for 35 digits and the
  // terminator; a position near 10^20 has 21. snprintf would cut a longer one, not overrun.
  char message[96];
  std::snprintf(message, sizeof message, "sivotka: the run was cancelled; it covers the numbers below %s",
                sivotka::to_string(stopped_at).c_str());
  return fail(SIVOTKA_CANCELLED, message);
}

}  // extern "C"
