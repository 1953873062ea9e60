#pragma once
// One visitor out of several lambdas, for std::visit over the message variants.

namespace korvish::protocol {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace korvish::protocol
