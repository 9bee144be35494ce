// A minimal component: a name and an owner that can find its components by name. Used so that
// "%s: %s" messages carry the component's name and a client dataset finds its provider by
// ProviderName. The owner does not delete its components: C++ members own themselves; the
// registry only lets them be found.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr, std::string name = {})
        : owner_(owner), name_(std::move(name)) {
        if (owner_) owner_->components_.push_back(this);
    }
    virtual ~TComponent() {
        for (TComponent* c : components_) c->owner_ = nullptr;
        if (owner_) std::erase(owner_->components_, this);
    }
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::string& Name() const noexcept { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    TComponent* Owner() const noexcept { return owner_; }
    const std::vector<TComponent*>& Components() const noexcept { return components_; }

    // Component names compare without regard to ASCII case, as the forms library's do.
    TComponent* FindComponent(std::string_view name) const {
        auto eq = [&](const TComponent* c) {
            return std::ranges::equal(c->name_, name, [](char a, char b) {
                auto lower = [](char x) { return x >= 'A' && x <= 'Z' ? char(x + 32) : x; };
                return lower(a) == lower(b);
            });
        };
        auto it = std::ranges::find_if(components_, eq);
        return it == components_.end() ? nullptr : *it;
    }

private:
    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
};
