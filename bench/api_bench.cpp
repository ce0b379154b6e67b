// Times the library's calls against libprimesieve's, in pairs: each pair runs
// the sivotka call and the peer's call one right after the other, the order
// flipped from pair to pair, after one warm-up pair that is not counted. Both
// sides must give the same result in every pair (the same count, the same
// sum, the same list) before any time of it is used.
//
// Reported: the median time of each side and the median of the pairwise
// ratios sivotka / peer. The list and the iterator run on one thread on both
// sides (libprimesieve generates on one thread); the counts on the same
// number of threads on both sides, by default every processor.
//
//   api_bench [--quick] [--pairs N] [--threads N]
//
// Built and run by bench/api. Exit status 1 when a pair disagrees.
#include <primesieve.hpp>
#include <sivotka/sivotka.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Both sides give a number (a count or a sum); the pair agrees when they match.
workload numbers(std::string name, std::string sivotka_call, std::string peer_call, int threads,
                 std::function<std::uint64_t()> ours, std::function<std::uint64_t()> theirs) {
  workload w{std::move(name), std::move(sivotka_call), std::move(peer_call), threads, {}};
  w.pair = [ours, theirs, label = w.name](bool sivotka_first, double& s, double& p) {
    std::uint64_t a = 0, b = 0;
    if (sivotka_first) {
      s = timed([&] { a = ours(); });
      p = timed([&] { b = theirs(); });
    } else {
      p = timed([&] { b = theirs(); });
      s = timed([&] { a = ours(); });
    }
    if (a != b)
      std::fprintf(stderr, "%s: sivotka %llu, peer %llu\n", label.c_str(), static_cast<unsigned long long>(a),
                   static_cast<unsigned long long>(b));
    return a == b;
  };
  return w;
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

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int pairs = 5;
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) {
      pairs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: api_bench [--quick] [--pairs N] [--threads N]\n");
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
