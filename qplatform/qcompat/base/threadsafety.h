// Clang's thread-safety annotations: which lock guards a member, which locks a function needs, takes
// or gives back, so that the compiler checks the locking a comment would otherwise only describe.
// clang checks them with -Wthread-safety (the clang preset builds with it, warnings as errors);
// for other compilers (g++, on both platforms) they are empty. The header depends on nothing, so
// that qcompat, QLib and the components use it alike. Usage:
//   class CQueue {
//     void Add(Item item) {
//       CQLockHolder holder(m_lock);
//       AddLocked(std::move(item));
//     }
//     void AddLocked(Item item) REQUIRES(m_lock);
//
//     CQCOMLock m_lock;
//     std::vector<Item> m_items GUARDED_BY(m_lock);
//   };
// A lock type is a CAPABILITY with ACQUIRE/RELEASE (or TRY_ACQUIRE) on its operations; a holder on
// the stack is a SCOPED_CAPABILITY whose constructor acquires and whose destructor releases.
#pragma once

#if defined(__clang__)
#define QTHREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#define QTHREAD_ANNOTATION(attribute)
#endif

// Types.
#define CAPABILITY(name) QTHREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY QTHREAD_ANNOTATION(scoped_lockable)

// Members: the data a lock guards, or the data a guarded pointer points at.
#define GUARDED_BY(lock) QTHREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) QTHREAD_ANNOTATION(pt_guarded_by(lock))
#define ACQUIRED_BEFORE(...) QTHREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) QTHREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// Functions: what the caller must hold, or must not, and what a call takes and gives back. Without
// arguments ACQUIRE and RELEASE name the object itself (a lock's own operations, a holder's).
#define REQUIRES(...) QTHREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) QTHREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) QTHREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) QTHREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) QTHREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) QTHREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) QTHREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// Takes the lock when the function answers `result` (true, say).
#define TRY_ACQUIRE(...) QTHREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(lock) QTHREAD_ANNOTATION(assert_capability(lock))
#define RETURN_CAPABILITY(lock) QTHREAD_ANNOTATION(lock_returned(lock))

// For the few places the analysis cannot follow, such as a lambda that gives back a lock its
// enclosing function took (the analysis sees a lambda as a function of its own): say why there.
#define NO_THREAD_SAFETY_ANALYSIS QTHREAD_ANNOTATION(no_thread_safety_analysis)
