// The built-in price models, each in a file of its own; price_model.cpp lists them.
#pragma once

#include <memory>

#include "study/price_model.h"

namespace zorvane::models {

/// The seed's walk plus trend, cut at zero: the default.
std::unique_ptr<PriceModel> NewAdditiveModel();
/// The same process on the logarithm of the price.
std::unique_ptr<PriceModel> NewGeometricModel();
/// The additive process with GARCH(1,1) noise.
std::unique_ptr<PriceModel> NewGarchModel();
/// A stationary-bootstrap resample of the steps of a price file (models/bootstrap.h).
std::unique_ptr<PriceModel> NewBootstrapModel();

} // namespace zorvane::models
