// Callbacks of the wrong shape, one per SHAPE_CASE value, each of which
// must fail to compile with a readable message (see CMakeLists.txt). With
// no SHAPE_CASE it compiles: the cases fail for their own reason, not for
// a broken include path.
#include <string>

#include "base/bind.h"
#include "base/callback.h"
#include "base/weak_ptr.h"

namespace {

int Sum(int a, int b) { return a + b; }
void TakesInt(int /*value*/) {}

class Receiver {
 public:
  int Get() { return 1; }
  base::WeakPtr<Receiver> GetWeakPtr() { return factory_.GetWeakPtr(); }

 private:
  base::WeakPtrFactory<Receiver> factory_{this};
};

void Use(const base::RepeatingCallback<void(int)>& /*callback*/) {}

}  // namespace

int main() {
#if !defined(SHAPE_CASE)
  Use(base::BindRepeating([](auto /*value*/) {}));
  Use(base::BindRepeating(&TakesInt));
  base::OnceCallback<int()> sum = base::BindOnce(&Sum, 1, 2);
  return std::move(sum).Run() == 3 ? 0 : 1;
#elif SHAPE_CASE == 1  // a generic lambda run before it has a signature
  auto callback = base::BindRepeating([](auto /*value*/) {});
  callback.Run(1);
#elif SHAPE_CASE == 2  // a generic lambda that takes two where one is given
  Use(base::BindRepeating([](auto /*a*/, auto /*b*/) {}));
#elif SHAPE_CASE == 3  // a generic lambda of the right shape, bound once
  base::RepeatingCallback<void(int)> callback =
      base::BindOnce([](auto /*value*/) {});
#elif SHAPE_CASE == 4  // more bound arguments than parameters
  base::BindOnce(&Sum, 1, 2, 3);
#elif SHAPE_CASE == 5  // a bound argument of the wrong type
  base::BindRepeating(&TakesInt, std::string("text"));
#elif SHAPE_CASE == 6  // something that cannot be called at all
  base::BindOnce(42);
#elif SHAPE_CASE == 7  // a weak call that returns a value
  Receiver receiver;
  base::BindOnce(&Receiver::Get, receiver.GetWeakPtr());
#endif
  return 0;
}
