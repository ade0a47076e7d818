// Locking rules the compiler checks: clang's thread-safety attributes, and
// nothing elsewhere.
//
//   class Counter {
//    public:
//     void Add() LOCKS_EXCLUDED(lock_) {
//       base::AutoLock hold(lock_);
//       ++count_;
//     }
//    private:
//     base::Lock lock_;
//     int count_ GUARDED_BY(lock_) = 0;
//   };
//
// Build with clang's -Wthread-safety to have every access to `count_` checked
// for a hold of `lock_`.
#ifndef TOLVANE_HOST_BASE_THREAD_ANNOTATIONS_H_
#define TOLVANE_HOST_BASE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define TOLVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TOLVANE_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define CAPABILITY(name) TOLVANE_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY TOLVANE_THREAD_ANNOTATION(scoped_lockable)
// A field that may only be used while the lock is held.
#define GUARDED_BY(x) TOLVANE_THREAD_ANNOTATION(guarded_by(x))
// A pointer whose target may only be used while the lock is held.
#define PT_GUARDED_BY(x) TOLVANE_THREAD_ANNOTATION(pt_guarded_by(x))
// Functions that take or release locks.
#define ACQUIRE(...) TOLVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) \
  TOLVANE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) TOLVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) \
  TOLVANE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) \
  TOLVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// Functions called with a lock held (exclusively, or at least shared).
#define EXCLUSIVE_LOCKS_REQUIRED(...) \
  TOLVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define SHARED_LOCKS_REQUIRED(...) \
  TOLVANE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// Functions that must be called without the lock (they take it).
#define LOCKS_EXCLUDED(...) TOLVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function the analysis cannot follow; say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS \
  TOLVANE_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // TOLVANE_HOST_BASE_THREAD_ANNOTATIONS_H_
