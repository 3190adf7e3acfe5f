// Engine work with the interpreter lock released, and the lock taken back in
// plain control flow, never in a destructor.
//
// When the interpreter exits while a daemon thread is inside such work,
// Python 3.11 ends that thread as it asks for the lock back: pthread_exit,
// which unwinds the thread's stack with a forced unwind. That unwinding ends
// the process ("terminate called without an active exception") when it
// leaves a destructor (destructors are noexcept), as it would from
// pybind11's gil_scoped_release, or meets a noexcept frame or a catch (...)
// that swallows it. Here the lock is taken back by an ordinary call, so the
// unwinding only passes this function's frame and its caller's, whose
// destructors give back memory and never ask for the lock.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <Python.h>

namespace Zelvarn {

// Runs `work` without the interpreter lock and returns what it returns; an
// exception it throws is raised once the lock is back. Call with the lock
// held; `work` must not touch Python.
template <typename Work>
auto without_interpreter_lock(Work&& work) -> decltype(std::forward<Work>(work)()) {
  using Result = decltype(std::forward<Work>(work)());
  static_assert(!std::is_reference_v<Result>, "work returns a value");
  if constexpr (std::is_void_v<Result>) {
    std::exception_ptr failure;
    PyThreadState* const thread_state = PyEval_SaveThread();
    try {
      std::forward<Work>(work)();
    } catch (const abi::__forced_unwind&) {
      throw;  // a cancelled thread must finish unwinding
    } catch (...) {
      failure = std::current_exception();
    }
    PyEval_RestoreThread(thread_state);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<Result> result;
    without_interpreter_lock([&] { result.emplace(std::forward<Work>(work)()); });
    return std::move(*result);
  }
}

}  // namespace Zelvarn
