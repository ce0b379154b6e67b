// Times the library's calls against libprimesieve's, in pairs: each pair runs
// the sivotka call and the peer's call one right after the other, the order
// flipped from pair to pair, after one warm-up pair that is not counted. Both
// sides must give the same result in every pair (the same count, the same
// sum, the same list) before any time of it is used.
//
// Reported: the median time of each side and the median of the pairwise
// ratios sivotka / peer. The list and the iterators run on one thread on both
// sides (libprimesieve generates on one thread); the counts and nth_prime on
// the same number of threads on both sides, by default every processor. The
// calls near the top on every processor have the same call on one thread as
// their peer: no threaded call may be slower than one thread.
//
//   api_bench [--quick] [--pairs N] [--threads N] [--only NAME,NAME..]
//   api_bench --call NAME      one sivotka call alone, its seconds printed
//                              (primes, count: what bench/python holds the
//                              Python module's calls against)
//
// Built and run by bench/api. Exit status 1 when a pair disagrees. Built
// against a library older than nth_prime and prev_prime (bench/api
// --build-dir), SIVOTKA_BENCH_NEW_CALLS is 0 and those rows are left out.
#include <sys/resource.h>
#include <unistd.h>
#include <primesieve.hpp>
#include <sivotka/sivotka.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef SIVOTKA_BENCH_NEW_CALLS
#define SIVOTKA_BENCH_NEW_CALLS 1
#endif

namespace {

using clock_type = std::chrono::steady_clock;

struct workload {
  std::string name;
  std::string sivotka_call;
  std::string peer_call;
  int threads;
  // One pair's runs; returns false when the sides disagree.
  std::function<bool(bool sivotka_first, double& sivotka_seconds, double& peer_seconds)> pair;
};

template <class F>
double timed(F&& f) {
  const auto t0 = clock_type::now();
  f();
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What a pair that disagrees reports: the two numbers (a count or a sum),
// or the two lists' sizes.
void report_mismatch(const std::string& label, std::uint64_t a, std::uint64_t b) {
  std::fprintf(stderr, "%s: sivotka %llu, peer %llu\n", label.c_str(), static_cast<unsigned long long>(a),
               static_cast<unsigned long long>(b));
}
template <class List>
void report_mismatch(const std::string& label, const List& a, const List& b) {
  std::fprintf(stderr, "%s: sivotka %zu elements, peer %zu, or they differ\n", label.c_str(), a.size(), b.size());
}

// Both sides give a T (a number, or a list); the pair agrees when they are
// equal.
template <class T>
workload compared(std::string name, std::string sivotka_call, std::string peer_call, int threads,
                  std::function<T()> ours, std::function<T()> theirs) {
  workload w{std::move(name), std::move(sivotka_call), std::move(peer_call), threads, {}};
  w.pair = [ours, theirs, label = w.name](bool sivotka_first, double& s, double& p) {
    T a{}, b{};
    if (sivotka_first) {
      s = timed([&] { a = ours(); });
      p = timed([&] { b = theirs(); });
    } else {
      p = timed([&] { b = theirs(); });
      s = timed([&] { a = ours(); });
    }
    if (a != b) report_mismatch(label, a, b);
    return a == b;
  };
  return w;
}

workload numbers(std::string name, std::string sivotka_call, std::string peer_call, int threads,
                 std::function<std::uint64_t()> ours, std::function<std::uint64_t()> theirs) {
  return compared<std::uint64_t>(std::move(name), std::move(sivotka_call), std::move(peer_call), threads,
                                 std::move(ours), std::move(theirs));
}
template <class List>
workload lists(std::string name, std::string sivotka_call, std::string peer_call, int threads,
               std::function<List()> ours, std::function<List()> theirs) {
  return compared<List>(std::move(name), std::move(sivotka_call), std::move(peer_call), threads, std::move(ours),
                        std::move(theirs));
}

std::uint64_t sivotka_sum(std::uint64_t stop) {
  sivotka::iterator it;
  std::uint64_t sum = 0;
  for (std::uint64_t p = it.next_prime(); p < stop; p = it.next_prime()) sum += p;
  return sum;
}

std::uint64_t peer_sum(std::uint64_t stop) {
  primesieve::iterator it(0, stop);
  std::uint64_t sum = 0;
  for (std::uint64_t p = it.next_prime(); p < stop; p = it.next_prime()) sum += p;
  return sum;
}

#if SIVOTKA_BENCH_NEW_CALLS
// The primes of [low, high) summed downwards from high, which is no prime.
std::uint64_t sivotka_sum_down(std::uint64_t low, std::uint64_t high) {
  sivotka::iterator it(high);
  std::uint64_t sum = 0;
  for (std::uint64_t p = it.prev_prime(); p >= low; p = it.prev_prime()) sum += p;
  return sum;
}
#endif

std::uint64_t peer_sum_down(std::uint64_t low, std::uint64_t high) {
  primesieve::iterator it(high);
  std::uint64_t sum = 0;
  for (std::uint64_t p = it.prev_prime(); p >= low; p = it.prev_prime()) sum += p;
  return sum;
}

// The process's resident bytes now, and at its peak so far (Linux).
std::uint64_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0, resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%llu %llu", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t peak_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// One sivotka call alone, for bench/python: its seconds, what it gave, the
// resident bytes before it and the peak after it.
int one_call(const std::string& name) {
  std::uint64_t value = 0;
  double seconds = 0;
  const std::uint64_t before = resident_bytes();
  if (name == "primes") {
    seconds = timed([&] { value = sivotka::primes(0, 1000000000).size(); });
  } else if (name == "count") {
    seconds = timed([&] { value = sivotka::count_primes(0, 10000000000); });
  } else {
    std::fprintf(stderr, "api_bench: --call takes primes or count\n");
    return 2;
  }
  std::printf("%.6f %llu %llu %llu\n", seconds, static_cast<unsigned long long>(value),
              static_cast<unsigned long long>(before), static_cast<unsigned long long>(peak_bytes()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int pairs = 5;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) {
      pairs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      std::stringstream names(argv[++i]);
      for (std::string name; std::getline(names, name, ',');) only.insert(name);
    } else if (std::strcmp(argv[i], "--call") == 0 && i + 1 < argc) {
      return one_call(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: api_bench [--quick] [--pairs N] [--threads N] [--only NAME,..] | --call NAME\n");
      return 2;
    }
  }
  primesieve::set_num_threads(threads);

  const std::uint64_t list_stop = quick ? 100000000 : 1000000000;
  const std::uint64_t sum_stop = quick ? 1000000000 : 10000000000;
  const std::uint64_t count_stop = quick ? 1000000000 : 10000000000;
  const std::uint64_t high = 1000000000000000000;
  const std::uint64_t high_length = quick ? 100000000 : 1000000000;
  const std::string t = std::to_string(threads);

  std::vector<workload> workloads;
  {
    workload w{"list",
               "primes(0, " + std::to_string(list_stop) + ", 1)",
               "generate_primes(0, " + std::to_string(list_stop) + ", &v)",
               1,
               {}};
    w.pair = [list_stop](bool sivotka_first, double& s, double& p) {
      std::vector<std::uint64_t> a, b;
      const auto ours = [&] { a = sivotka::primes(0, list_stop, 1); };
      const auto theirs = [&] { primesieve::generate_primes(0, list_stop, &b); };
      if (sivotka_first) {
        s = timed(ours);
        p = timed(theirs);
      } else {
        p = timed(theirs);
        s = timed(ours);
      }
      if (a != b) std::fprintf(stderr, "list: sivotka %zu primes, peer %zu, or they differ\n", a.size(), b.size());
      return a == b;
    };
    workloads.push_back(std::move(w));
  }
  workloads.push_back(numbers(
      "iterator", "sum of iterator::next_prime() < " + std::to_string(sum_stop),
      "the same with primesieve::iterator(0, " + std::to_string(sum_stop) + ")", 1,
      [sum_stop] { return sivotka_sum(sum_stop); }, [sum_stop] { return peer_sum(sum_stop); }));
  workloads.push_back(numbers(
      "count", "count_primes(0, " + std::to_string(count_stop) + ", " + t + ")",
      "count_primes(0, " + std::to_string(count_stop) + ")", threads,
      [count_stop, threads] { return sivotka::count_primes(0, count_stop, threads); },
      [count_stop] { return primesieve::count_primes(0, count_stop); }));
  workloads.push_back(numbers(
      "count high", "count_primes(10^18, 10^18 + " + std::to_string(high_length) + ", " + t + ")",
      "count_primes(10^18, 10^18 + " + std::to_string(high_length) + ")", threads,
      [high_length, threads] { return sivotka::count_primes(high, high + high_length, threads); },
      [high_length] { return primesieve::count_primes(high, high + high_length); }));
#if SIVOTKA_BENCH_NEW_CALLS
  // Below 10^10 by 10^9 (a tenth of that in the quick mode), downwards.
  const std::uint64_t down_high = sum_stop;
  const std::uint64_t down_low = sum_stop - sum_stop / 10;
  workloads.push_back(numbers(
      "prev_prime", "sum of iterator(" + std::to_string(down_high) + ").prev_prime() >= " + std::to_string(down_low),
      "the same with primesieve::iterator(" + std::to_string(down_high) + ")", 1,
      [=] { return sivotka_sum_down(down_low, down_high); }, [=] { return peer_sum_down(down_low, down_high); }));
  const std::int64_t nth = quick ? 100000000 : 1000000000;
  const std::int64_t nth_high = quick ? 10000000 : 100000000;
  workloads.push_back(numbers(
      "nth_prime", "nth_prime(" + std::to_string(nth) + ", 0, " + t + ")", "nth_prime(" + std::to_string(nth) + ")",
      threads, [=] { return sivotka::nth_prime(nth, 0, threads); }, [=] { return primesieve::nth_prime(nth); }));
  workloads.push_back(numbers(
      "nth_prime high", "nth_prime(" + std::to_string(nth_high) + ", 10^18, " + t + ")",
      "nth_prime(" + std::to_string(nth_high) + ", 10^18)", threads,
      [=] { return sivotka::nth_prime(nth_high, high, threads); },
      [=] { return primesieve::nth_prime(nth_high, high); }));
#endif
  if (!only.empty()) {
    std::vector<workload> chosen;
    for (workload& w : workloads)
      if (only.count(w.name) != 0) chosen.push_back(std::move(w));
    workloads = std::move(chosen);
  }

  // Near the top, on every processor against one thread: the primes, the
  // twins, and every gap above 500 of [2^63 − 1 − span, 2^63 − 1].
  const std::uint64_t top = (std::uint64_t{1} << 63) - 1;
  const std::uint64_t span = quick ? 200000000 : 2000000000;
  const std::string near_top = "2^63 − 1 − " + std::to_string(span) + ", 2^63 − 1";
  using numbers_list = std::vector<std::uint64_t>;
  workloads.push_back(lists<numbers_list>(
      "primes high", "primes(" + near_top + ", " + t + ")", "primes(" + near_top + ", 1)", threads,
      [=] { return sivotka::primes(top - span, top, threads); }, [=] { return sivotka::primes(top - span, top, 1); }));
  workloads.push_back(lists<numbers_list>(
      "twins high", "tuplets(2, " + near_top + ", " + t + ")", "tuplets(2, " + near_top + ", 1)", threads,
      [=] { return sivotka::tuplets(2, top - span, top, threads); },
      [=] { return sivotka::tuplets(2, top - span, top, 1); }));
  workloads.push_back(lists<std::vector<sivotka::gap>>(
      "gaps high", "gaps(" + near_top + ", 500, false, " + t + ")", "gaps(" + near_top + ", 500, false, 1)", threads,
      [=] { return sivotka::gaps(top - span, top, 500, false, threads); },
      [=] { return sivotka::gaps(top - span, top, 500, false, 1); }));

  std::printf("%s against libprimesieve %s; %s, %d pairs after a warm-up pair\n\n", sivotka::version(),
              primesieve::primesieve_version().c_str(), quick ? "quick" : "full", pairs);
  std::printf("| workload | sivotka | peer | threads | sivotka s | peer s | ratio |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|\n");
  bool all_agree = true;
  for (const workload& w : workloads) {
    std::vector<double> ours, theirs, ratios;
    bool agree = true;
    for (int i = 0; i <= pairs && agree; ++i) {
      double s = 0, p = 0;
      agree = w.pair(i % 2 == 0, s, p);
      std::fprintf(stderr, "%s pair %d: sivotka %.3f s, peer %.3f s\n", w.name.c_str(), i, s, p);
      if (i == 0) continue;  // the warm-up pair
      ours.push_back(s);
      theirs.push_back(p);
      ratios.push_back(s / p);
    }
    if (!agree) {
      all_agree = false;
      std::printf("| %s | `%s` | `%s` | %d | no result: the sides disagree | | |\n", w.name.c_str(),
                  w.sivotka_call.c_str(), w.peer_call.c_str(), w.threads);
      continue;
    }
    std::printf("| %s | `%s` | `%s` | %d | %.3f | %.3f | %.3f |\n", w.name.c_str(), w.sivotka_call.c_str(),
                w.peer_call.c_str(), w.threads, median(ours), median(theirs), median(ratios));
    std::fflush(stdout);
  }
  return all_agree ? 0 : 1;
}
