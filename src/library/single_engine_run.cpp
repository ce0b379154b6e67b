// One engine over the whole range, on the calling thread, its blocks into one
// stream of output; the cancel flag is polled during the set-up and between
// blocks.
#include "library/single_engine_run.hpp"

#include <chrono>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "library/range_stream.hpp"

namespace sivotka {

result run_on_one_engine(const RunJob& job) {
  const options& o = *job.o;
  result r;
  RangeStream stream(job);
  if (!empty_range(job)) {
    auto t = std::chrono::steady_clock::now();
    const Presieve presieve(o.presieve_limit);
    r.milliseconds[0] = milliseconds_since(t);
    Engine engine(o.start, o.stop, engine_sizes(o), presieve);
    t = std::chrono::steady_clock::now();
    const bool prepared = engine.prepare(o.cancel);
    r.milliseconds[1] = milliseconds_since(t);
    if (prepared) {
      t = std::chrono::steady_clock::now();
      engine.sieve(stream.sink());
      r.milliseconds[2] = milliseconds_since(t);
    } else {
      stream.cancel_before_sieving();
    }
  }
  stream.finish(r);
  return r;
}

}  // namespace sivotka
