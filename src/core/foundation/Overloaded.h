#pragma once

namespace tandemo {

// One visitor made of several lambdas, for std::visit over a variant.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Not every compiler deduces an aggregate's template arguments by itself yet.
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace tandemo
