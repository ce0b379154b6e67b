// The Python module's native part, sivotka._sivotka: the library's calls
// on Python ints, their lists as NumPy arrays made over the library's own
// vectors, and the iterator.
//
// A long call runs on a thread of its own with the interpreter's lock
// released, while the calling thread waits and looks for signals a few
// times a second: Python runs its signal handlers only on the main thread
// and between bytecodes, so a Ctrl-C during the call would otherwise wait
// for its end. When a handler raises (KeyboardInterrupt), the call's stop
// flag is set, the library stops within a block, the thread is joined and
// what it made is freed, and the exception goes on to the caller.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/stoppable.hpp"
#include "sivotka/sivotka.hpp"

namespace py = pybind11;

// sivotka::uint128 given to Python as an int.
namespace pybind11::detail {
template <>
struct type_caster<sivotka::uint128> {
  PYBIND11_TYPE_CASTER(sivotka::uint128, const_name("int"));
  bool load(handle source, bool) {
    PyObject* index = PyNumber_Index(source.ptr());
    if (index == nullptr) {
      PyErr_Clear();
      return false;
    }
    const object number = reinterpret_steal<object>(index);
    if (number < int_(0) || number >= (int_(1) << int_(64)) * (int_(1) << int_(64))) return false;
    const object high = number >> int_(64);
    value = sivotka::uint128::from_parts(PyLong_AsUnsignedLongLongMask(high.ptr()),
                                         PyLong_AsUnsignedLongLongMask(number.ptr()));
    return true;
  }
  static handle cast(const sivotka::uint128& n, return_value_policy, handle) {
    if (n.fits_uint64()) return PyLong_FromUnsignedLongLong(n.low());
    const object high = reinterpret_steal<object>(PyLong_FromUnsignedLongLong(n.high()));
    const object low = reinterpret_steal<object>(PyLong_FromUnsignedLongLong(n.low()));
    return ((high << int_(64)) | low).release();
  }
};
}  // namespace pybind11::detail

namespace {

using Flag = const std::atomic<bool>*;

// A number from a Python int (or anything with __index__): TypeError for
// anything else, OverflowError below 0, as Python's own conversions raise
// it, and above 2^64 − 1 (max_stop, the largest number any call takes) with
// the limit in the message.
std::uint64_t as_u64(const py::handle& value) {
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) throw py::error_already_set();
  const unsigned long long n = PyLong_AsUnsignedLongLong(index);
  if (n == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError) == 0) {
      Py_DECREF(index);
      throw py::error_already_set();
    }
    // Python's own message for a negative number; the limit for one above it.
    PyObject *type = nullptr, *error = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &error, &trace);
    const bool negative = py::reinterpret_borrow<py::int_>(index) < py::int_(0);
    Py_DECREF(index);
    if (negative) {
      PyErr_Restore(type, error, trace);
    } else {
      Py_XDECREF(type);
      Py_XDECREF(error);
      Py_XDECREF(trace);
      PyErr_SetString(PyExc_OverflowError, "sivotka: a number above 18446744073709551615, the largest the calls take");
    }
    throw py::error_already_set();
  }
  Py_DECREF(index);
  return n;
}

// A number of a range from a Python int of any size: TypeError for
// anything that is not an int, OverflowError below 0 (Python's own message)
// and above max_stop (with the limit in the message).
sivotka::uint128 as_number(const py::handle& value) {
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) throw py::error_already_set();
  const py::object number = py::reinterpret_steal<py::object>(index);
  if (number < py::int_(0)) {
    PyLong_AsUnsignedLongLong(number.ptr());  // sets Python's OverflowError for a negative int
    throw py::error_already_set();
  }
  if (number > py::cast(sivotka::max_stop)) {
    const std::string message =
        "sivotka: a number above " + sivotka::to_string(sivotka::max_stop) + ", the largest the calls take";
    PyErr_SetString(PyExc_OverflowError, message.c_str());
    throw py::error_already_set();
  }
  return py::cast<sivotka::uint128>(number);
}

std::int64_t as_i64(const py::handle& value) {
  PyObject* index = PyNumber_Index(value.ptr());
  if (index == nullptr) throw py::error_already_set();
  const long long n = PyLong_AsLongLong(index);
  Py_DECREF(index);
  if (n == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  return n;
}

// A thread count or a k: beyond an int's range it is as large (or as
// negative) as an int can be, which the library then judges as it judges
// any (a thread count above the processors gets the processors).
int as_int(const py::handle& value) {
  const std::int64_t n = as_i64(value);
  return static_cast<int>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
}

// Calls that sieve this few numbers this low down are done before a thread
// could be started for them: they run on the calling thread (without the
// interpreter's lock), the others as set out above.
bool quick(const sivotka::uint128& start, const sivotka::uint128& stop) {
  constexpr std::uint64_t quick_numbers = 1ull << 22;
  constexpr std::uint64_t quick_height = 1ull << 36;  // a set-up of the sieving primes up to 2^18
  return stop < quick_height && (stop < start || stop - start < quick_numbers);
}

template <typename Call>
auto interruptible(bool run_here, Call&& call) -> decltype(call(Flag{})) {
  using Value = decltype(call(Flag{}));
  if (run_here) {
    py::gil_scoped_release release;
    return call(nullptr);
  }
  std::atomic<bool> stop{false};
  std::optional<Value> value;
  std::exception_ptr error;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::thread worker([&] {
      try {
        value.emplace(call(&stop));
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> hold(lock);
      done = true;
      finished.notify_one();
    });
    std::unique_lock<std::mutex> hold(lock);
    while (!done) {
      finished.wait_for(hold, std::chrono::milliseconds(20));
      if (done || interrupted) continue;
      hold.unlock();
      {
        py::gil_scoped_acquire acquire;
        // Runs the handlers of the signals that came; -1 when one raised.
        if (PyErr_CheckSignals() != 0) {
          interrupted = true;
          stop.store(true);
        }
      }
      hold.lock();
    }
    hold.unlock();
    worker.join();
  }
  if (interrupted) throw py::error_already_set();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// A NumPy array over a vector of the library's, which the array then owns.
template <typename T>
py::array_t<T> array_of(std::vector<T>&& list, std::vector<py::ssize_t> shape) {
  auto* owned = new std::vector<T>(std::move(list));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  std::vector<py::ssize_t> strides(shape.size(), static_cast<py::ssize_t>(sizeof(T)));
  for (std::size_t i = shape.size() - 1; i > 0; --i) strides[i - 1] = strides[i] * shape[i];
  return py::array_t<T>(std::move(shape), std::move(strides), owned->data(), owner);
}

py::array_t<std::uint64_t> numbers_array(std::vector<std::uint64_t>&& list) {
  const auto n = static_cast<py::ssize_t>(list.size());
  return array_of(std::move(list), {n});
}

// NumPy has no integer of 128 bits: numbers that may pass 2^64 come as an
// array of Python ints (dtype object) of the given shape.
py::array objects_array(const std::vector<sivotka::uint128>& list, std::vector<py::ssize_t> shape) {
  py::array out(py::dtype("O"), std::move(shape));
  auto** cells = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The array holds None at first: each cell's reference is replaced.
    Py_XDECREF(cells[i]);
    cells[i] = py::cast(list[i]).release().ptr();
  }
  return out;
}

// The iteration of sivotka.iterate(start, stop): the primes of [start, stop].
class PrimeRange {
 public:
  PrimeRange(const sivotka::uint128& start, const sivotka::uint128& stop)
      : it_(start), stop_(stop), done_(start > stop) {}
  sivotka::uint128 next() {
    if (!done_) {
      try {
        const sivotka::uint128 p = it_.next_prime();
        if (p <= stop_) return p;
      } catch (const std::out_of_range&) {
        // None up to max_stop: the range is done (stop_ + 1 would not exist there).
      }
      done_ = true;
    }
    throw py::stop_iteration();
  }

 private:
  sivotka::wide_iterator it_;
  sivotka::uint128 stop_;
  bool done_;
};

// What sivotka.run forwards to a progress callable: the permille of the
// range done, each time it rises, from the run's thread with the lock taken.
struct Progress {
  py::function call;
  sivotka::uint128 start;
  sivotka::uint128 stop;
  int shown = -1;
  std::atomic<bool>* stop_flag = nullptr;
  std::optional<py::error_already_set> error;
};

double as_double(const sivotka::uint128& n) {
  return static_cast<double>(n.high()) * 18446744073709551616.0 + static_cast<double>(n.low());
}

void forward_progress(void* state, sivotka::uint128 position) {
  auto& p = *static_cast<Progress*>(state);
  const double span = as_double(p.stop - p.start) + 1;
  const double done = position <= p.start ? 0.0 : as_double(position - p.start) / span;
  // A position at the stop or past it is the end, always shown: the run's
  // last position for an even stop is the stop itself (the sieve's stop is
  // odd), which lies in the last thousandth with others before it.
  const int permille = position >= p.stop ? 1000 : std::min(999, static_cast<int>(done * 1000));
  if (permille <= p.shown || p.error) return;
  p.shown = permille;
  py::gil_scoped_acquire acquire;
  try {
    p.call(std::min(position, p.stop));
  } catch (py::error_already_set& e) {
    // The callable raised: the run stops, and the exception is the call's.
    p.error.emplace(std::move(e));
    if (p.stop_flag != nullptr) p.stop_flag->store(true);
  }
}

unsigned kinds_of(const py::iterable& ks, int lowest, const char* what) {
  unsigned bits = 0;
  for (const py::handle& k : ks) {
    const std::int64_t v = as_i64(k);
    if (v < lowest || v > 7) throw std::invalid_argument(std::string("sivotka: ") + what);
    bits |= 1u << (v - 1);
  }
  return bits;
}

sivotka::result run_options(sivotka::options o, const py::object& progress) {
  if (!progress.is_none() && PyCallable_Check(progress.ptr()) == 0) throw py::type_error("progress must be callable");
  Progress forward{progress.is_none() ? py::function() : py::reinterpret_borrow<py::function>(progress),
                   o.start,
                   o.stop,
                   -1,
                   nullptr,
                   std::nullopt};
  const bool run_here = quick(o.start, o.stop) && progress.is_none();
  sivotka::result r = interruptible(run_here, [&](Flag flag) {
    // The flag is the interruptible's own, which a raising callable sets too.
    std::atomic<bool>* writable = const_cast<std::atomic<bool>*>(flag);
    o.cancel = flag;
    if (!progress.is_none()) {
      forward.stop_flag = writable;
      o.progress = forward_progress;
      o.progress_state = &forward;
    }
    return sivotka::run(o);
  });
  if (forward.error) throw std::move(*forward.error);
  return r;
}

}  // namespace

PYBIND11_MODULE(_sivotka, m) {
  m.doc() = "The native part of sivotka: see the package's own docstring.";
  // Each docstring begins with the call's signature in Python's terms; the
  // generated one would name the arguments' C++ types.
  py::options options;
  options.disable_function_signatures();

  // The library's failures as Python's: a bad argument ValueError, a number
  // beyond the library's bound (or a prime beyond it, or below 2)
  // OverflowError, memory MemoryError; the library's message goes with them.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const std::invalid_argument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::out_of_range& e) {
      PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::length_error&) {
      PyErr_SetString(PyExc_MemoryError, "sivotka: the list would be longer than memory can hold");
    } catch (const std::bad_alloc& e) {
      // The library's own carry the size asked for; the standard one says little.
      const bool says_more = std::strstr(e.what(), "memory") != nullptr;
      PyErr_SetString(PyExc_MemoryError, says_more ? e.what() : "sivotka: not enough memory");
    }
  });

  m.attr("max_stop") = sivotka::max_stop;
  m.attr("kind_count") = sivotka::kind_count;
  m.attr("__version__") = std::string(sivotka::version()).substr(8);

  m.def(
      "count_primes",
      [](const py::object& start, const py::object& stop, const py::object& threads) {
        const sivotka::uint128 a = as_number(start), b = as_number(stop);
        const int t = as_int(threads);
        return interruptible(quick(a, b), [&](Flag f) { return sivotka::stoppable::count_primes(a, b, t, f); });
      },
      py::arg("start"), py::arg("stop"), py::arg("threads") = 0,
      "count_primes(start, stop, threads=0) -> int\n\n"
      "The number of primes p with start <= p <= stop, on `threads` threads (0: every\n"
      "processor the process may use).");
  m.def(
      "count_tuplets",
      [](const py::object& k, const py::object& start, const py::object& stop, const py::object& threads) {
        const int kk = as_int(k);
        const sivotka::uint128 a = as_number(start), b = as_number(stop);
        const int t = as_int(threads);
        return interruptible(quick(a, b), [&](Flag f) { return sivotka::stoppable::count_tuplets(kk, a, b, t, f); });
      },
      py::arg("k"), py::arg("start"), py::arg("stop"), py::arg("threads") = 0,
      "count_tuplets(k, start, stop, threads=0) -> int\n\n"
      "The number of prime k-tuplets (k = 2 .. 7) whose first member lies in\n"
      "[start, stop] (for k = 6 and 7 in [start, stop)).");
  m.def(
      "count_all",
      [](const py::object& start, const py::object& stop, const py::object& threads) {
        const sivotka::uint128 a = as_number(start), b = as_number(stop);
        const int t = as_int(threads);
        const auto counts =
            interruptible(quick(a, b), [&](Flag f) { return sivotka::stoppable::count_all(a, b, t, f); });
        py::tuple out(counts.size());
        for (std::size_t i = 0; i < counts.size(); ++i) out[i] = counts[i];
        return out;
      },
      py::arg("start"), py::arg("stop"), py::arg("threads") = 0,
      "count_all(start, stop, threads=0) -> tuple[int, ...]\n\n"
      "The seven counts of [start, stop] from one sieve: index 0 the primes,\n"
      "index k - 1 the k-tuplets, as count_primes and count_tuplets give them.");
  m.def(
      "nth_prime",
      [](const py::object& n, const py::object& start, const py::object& threads) {
        const std::int64_t nn = as_i64(n);
        const sivotka::uint128 a = as_number(start);
        const int t = as_int(threads);
        const bool near = (nn > -65536 && nn < 65536) && a < (1ull << 36);
        return interruptible(near, [&](Flag f) { return sivotka::stoppable::nth_prime(nn, a, t, f); });
      },
      py::arg("n"), py::arg("start") = 0, py::arg("threads") = 0,
      "nth_prime(n, start=0, threads=0) -> int\n\n"
      "The n-th prime above start for n > 0 (1: the smallest prime above start),\n"
      "below it for n < 0 (-1: the largest prime below start). ValueError for n = 0,\n"
      "OverflowError when that prime lies beyond max_stop or below 2.");
  m.def(
      "primes",
      [](const py::object& start, const py::object& stop, const py::object& threads) {
        const sivotka::uint128 a = as_number(start), b = as_number(stop);
        const int t = as_int(threads);
        if (!b.fits_uint64()) {
          const std::vector<sivotka::uint128> list =
              interruptible(false, [&](Flag f) { return sivotka::stoppable::primes(a, b, t, f); });
          return py::array(objects_array(list, {static_cast<py::ssize_t>(list.size())}));
        }
        const std::uint64_t a64 = a.low(), b64 = b.low();
        return py::array(numbers_array(
            interruptible(quick(a, b), [&](Flag f) { return sivotka::stoppable::primes(a64, b64, t, f); })));
      },
      py::arg("start"), py::arg("stop"), py::arg("threads") = 0,
      "primes(start, stop, threads=0) -> numpy.ndarray\n\n"
      "Every prime of [start, stop], ascending: for a stop below 2**64 an array of\n"
      "uint64 that holds the library's list itself (no copy is made); above, an\n"
      "array of Python ints (dtype object), as NumPy has no integer of 128 bits.");
  m.def(
      "primes_n",
      [](const py::object& n, const py::object& start, const py::object& threads) {
        const std::uint64_t nn = as_u64(n);
        const sivotka::uint128 a = as_number(start);
        const int t = as_int(threads);
        const bool near = nn < 65536 && a < (1ull << 36);
        // Below 2^64 the list of std::uint64_t, unless the primes pass it.
        if (a.fits_uint64()) {
          try {
            const std::uint64_t a64 = a.low();
            return py::array(numbers_array(
                interruptible(near, [&](Flag f) { return sivotka::stoppable::primes_n(nn, a64, t, f); })));
          } catch (const std::out_of_range&) {
            if (sivotka::max_stop == sivotka::max_stop_64) throw;
          }
        }
        const std::vector<sivotka::uint128> list =
            interruptible(false, [&](Flag f) { return sivotka::stoppable::primes_n(nn, a, t, f); });
        return py::array(objects_array(list, {static_cast<py::ssize_t>(list.size())}));
      },
      py::arg("n"), py::arg("start") = 0, py::arg("threads") = 0,
      "primes_n(n, start=0, threads=0) -> numpy.ndarray\n\n"
      "The first n primes >= start: an array of uint64 while they lie below 2**64,\n"
      "else of Python ints (dtype object).");
  m.def(
      "tuplets",
      [](const py::object& k, const py::object& start, const py::object& stop, const py::object& threads) {
        const int kk = as_int(k);
        const sivotka::uint128 a = as_number(start), b = as_number(stop);
        const int t = as_int(threads);
        // The members of a tuplet whose first member is at most stop lie
        // below stop + 20: those of a stop below 2^64 − 20 fit 64 bits.
        if (b > sivotka::max_stop_64 - 20) {
          const std::vector<sivotka::uint128> members =
              interruptible(false, [&](Flag f) { return sivotka::stoppable::tuplets(kk, a, b, t, f); });
          const auto rows = static_cast<py::ssize_t>(members.size() / static_cast<std::size_t>(std::max(kk, 1)));
          return py::array(objects_array(members, {rows, kk}));
        }
        const std::uint64_t a64 = a.low(), b64 = b.low();
        std::vector<std::uint64_t> members =
            interruptible(quick(a, b), [&](Flag f) { return sivotka::stoppable::tuplets(kk, a64, b64, t, f); });
        const auto rows = static_cast<py::ssize_t>(members.size() / static_cast<std::size_t>(kk));
        return py::array(array_of(std::move(members), {rows, kk}));
      },
      py::arg("k"), py::arg("start"), py::arg("stop"), py::arg("threads") = 0,
      "tuplets(k, start, stop, threads=0) -> numpy.ndarray\n\n"
      "Every k-tuplet of [start, stop] (by its first member, as count_tuplets counts\n"
      "them) as an array of shape (n, k), a row per tuplet: of uint64 for a stop\n"
      "below 2**64 - 20, else of Python ints (dtype object).");

  PYBIND11_NUMPY_DTYPE(sivotka::gap, prime, length);
  m.def(
      "gaps",
      [](const py::object& start, const py::object& stop, const py::object& threshold, bool records,
         const py::object& threads) {
        const sivotka::uint128 a = as_number(start), b = as_number(stop);
        const std::uint64_t g = as_u64(threshold);
        const int t = as_int(threads);
        if (!b.fits_uint64()) {
          // The lower ends as Python ints, the lengths as uint64.
          const std::vector<sivotka::wide_gap> found =
              interruptible(false, [&](Flag f) { return sivotka::stoppable::gaps(a, b, g, records, t, f); });
          std::vector<sivotka::uint128> ends;
          std::vector<std::uint64_t> lengths;
          for (const sivotka::wide_gap& w : found) {
            ends.push_back(w.prime);
            lengths.push_back(w.length);
          }
          const auto n = static_cast<py::ssize_t>(found.size());
          py::module_ numpy = py::module_::import("numpy");
          py::list fields;
          fields.append(py::make_tuple("prime", "O"));
          fields.append(py::make_tuple("length", "<u8"));
          py::array out = numpy.attr("empty")(n, numpy.attr("dtype")(fields));
          out[py::str("prime")] = objects_array(ends, {n});
          out[py::str("length")] = numbers_array(std::move(lengths));
          return out;
        }
        const std::uint64_t a64 = a.low(), b64 = b.low();
        std::vector<sivotka::gap> found =
            interruptible(quick(a, b), [&](Flag f) { return sivotka::stoppable::gaps(a64, b64, g, records, t, f); });
        const auto n = static_cast<py::ssize_t>(found.size());
        return py::array(array_of(std::move(found), {n}));
      },
      py::arg("start"), py::arg("stop"), py::arg("threshold") = 0, py::arg("records") = true, py::arg("threads") = 0,
      "gaps(start, stop, threshold=0, records=True, threads=0) -> numpy.ndarray\n\n"
      "The gaps between consecutive primes p < q of [start, stop] with q - p above\n"
      "threshold: with records only those larger than every earlier one, otherwise\n"
      "every one. A structured array with the fields 'prime' (p) and 'length'\n"
      "(q - p), both uint64 for a stop below 2**64; above, 'prime' holds Python ints\n"
      "(dtype object).");

  py::class_<sivotka::wide_iterator>(m, "Iterator",
                                     "Iterator(start=0)\n\n"
                                     "The primes on both sides of a place, one a call. The iterator stands just\n"
                                     "below start, then on the prime it returned last: next_prime() returns the\n"
                                     "smallest prime above that place, prev_prime() the largest below it (0 when\n"
                                     "none is). Iterating it gives next_prime() until max_stop.")
      .def(py::init([](const py::object& start) { return sivotka::wide_iterator(as_number(start)); }),
           py::arg("start") = 0)
      .def("next_prime", &sivotka::wide_iterator::next_prime,
           "next_prime() -> int\n\nThe smallest prime above where the iterator stands; OverflowError beyond "
           "max_stop.")
      .def("prev_prime", &sivotka::wide_iterator::prev_prime,
           "prev_prime() -> int\n\nThe largest prime below where the iterator stands; 0 below 2.")
      .def(
          "jump_to", [](sivotka::wide_iterator& it, const py::object& start) { it.jump_to(as_number(start)); },
          py::arg("start"),
          "jump_to(start) -> None\n\nThe next next_prime() returns the smallest prime >= start, the next\n"
          "prev_prime() the largest prime < start.")
      .def("__iter__", [](sivotka::wide_iterator& it) -> sivotka::wide_iterator& { return it; })
      .def("__next__", [](sivotka::wide_iterator& it) {
        try {
          return it.next_prime();
        } catch (const std::out_of_range&) {
          throw py::stop_iteration();
        }
      });

  py::class_<PrimeRange>(m, "PrimeRange", "The primes of [start, stop], ascending, one a step: see iterate().")
      .def(py::init([](const py::object& start, const py::object& stop) {
             return PrimeRange(as_number(start), as_number(stop));
           }),
           py::arg("start"), py::arg("stop"))
      .def("__iter__", [](PrimeRange& r) -> PrimeRange& { return r; })
      .def("__next__", &PrimeRange::next);

  py::class_<sivotka::result>(m, "RunResult", "What sivotka.run gives.")
      .def_property_readonly(
          "counts",
          [](const sivotka::result& r) {
            py::tuple out(sivotka::kind_count);
            for (int k = 0; k < sivotka::kind_count; ++k) out[static_cast<std::size_t>(k)] = r.counts[k];
            return out;
          },
          "The counts by kind: index 0 the primes, k - 1 the k-tuplets (0 for a kind not counted).")
      .def_readonly("complete", &sivotka::result::complete, "False when the run was stopped early.")
      .def_readonly("stopped_at", &sivotka::result::stopped_at, "When stopped early: the first number not covered.")
      .def_readonly("threads", &sivotka::result::threads, "The threads the run used.")
      .def_readonly("first_prime", &sivotka::result::first_prime,
                    "With gaps_from_first_prime: the prime that opened the gap search (0: none).")
      .def_readonly("last_prime", &sivotka::result::last_prime, "The lower end of the next gap when the run ended.")
      .def_property_readonly(
          "milliseconds",
          [](const sivotka::result& r) {
            return py::make_tuple(r.milliseconds[0], r.milliseconds[1], r.milliseconds[2]);
          },
          "The times of the phases: the pre-sieve, the sieving primes, the sieve.")
      .def_property_readonly(
          "file_errors",
          [](const sivotka::result& r) {
            py::list out;
            for (const sivotka::file_error& e : r.file_errors) out.append(py::make_tuple(e.file, e.error));
            return out;
          },
          "The files that could not be written, as (name, errno), in the order they failed.")
      .def("__repr__", [](const sivotka::result& r) {
        std::string s = "RunResult(counts=(";
        for (int k = 0; k < sivotka::kind_count; ++k) s += (k ? ", " : "") + std::to_string(r.counts[k]);
        s += "), complete=" + std::string(r.complete ? "True" : "False");
        if (!r.complete) s += ", stopped_at=" + sivotka::to_string(r.stopped_at);
        return s + ")";
      });

  m.def(
      "run",
      [](const py::object& start, const py::object& stop, const py::iterable& tuplets, const py::iterable& write,
         const py::object& gaps, bool every_gap, const py::object& threads, const std::string& directory,
         const py::object& presieve_limit, const py::object& segment_bytes, const py::object& block_bytes,
         const py::object& chunk_numbers, bool gaps_from_first_prime, const py::object& progress) {
        sivotka::options o;
        o.start = as_number(start);
        o.stop = as_number(stop);
        o.count = 1u | kinds_of(tuplets, 2, "tuplets are k = 2 .. 7");
        o.write = kinds_of(write, 1, "write takes 1 (the primes) and k = 2 .. 7");
        if (!gaps.is_none()) {
          const std::uint64_t g = as_u64(gaps);
          if (g > 0xFFFFFFFFull) throw std::invalid_argument("sivotka: the gap threshold is below 2^32");
          o.gaps = true;
          o.gap_threshold = static_cast<std::uint32_t>(g);
        }
        o.every_gap = every_gap;
        o.threads = as_int(threads);
        o.directory = directory;
        // Sizes beyond 32 bits are beyond every allowed one: the run refuses them.
        o.presieve_limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(as_u64(presieve_limit), 1ull << 31));
        o.segment_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(as_u64(segment_bytes), 1ull << 31));
        o.block_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(as_u64(block_bytes), 1ull << 31));
        o.chunk_numbers = as_u64(chunk_numbers);
        o.gaps_from_first_prime = gaps_from_first_prime;
        return run_options(o, progress);
      },
      py::arg("start"), py::arg("stop"), py::kw_only(), py::arg("tuplets") = py::tuple(),
      py::arg("write") = py::tuple(), py::arg("gaps") = py::none(), py::arg("every_gap") = false,
      py::arg("threads") = 0, py::arg("directory") = ".", py::arg("presieve_limit") = 13,
      py::arg("segment_bytes") = 16384, py::arg("block_bytes") = 16384, py::arg("chunk_numbers") = 0,
      py::arg("gaps_from_first_prime") = false, py::arg("progress") = py::none(),
      "run(start, stop, *, tuplets=(), write=(), gaps=None, every_gap=False, threads=0,\n"
      "    directory='.', presieve_limit=13, segment_bytes=16384, block_bytes=16384,\n"
      "    chunk_numbers=0, gaps_from_first_prime=False, progress=None) -> RunResult\n\n"
      "A whole run over [start, stop], as the program makes it: the primes are\n"
      "counted, and the k-tuplets of `tuplets`; the kinds of `write` (1 the primes,\n"
      "k the k-tuplets) go to primes.txt, 2-tuplets.txt .. 7-tuplets.txt, and with\n"
      "gaps=g the gaps above g (the records, or every one with every_gap) to\n"
      "gaps.txt, in `directory`, which must exist. progress(position) is called\n"
      "with a number below which the range is done, each time a thousandth more is.\n"
      "The counts and where the run ended are in the result.");
}
