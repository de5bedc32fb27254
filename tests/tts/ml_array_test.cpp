#include "tts/ml_array.h"

#include <gtest/gtest.h>

#include <numeric>

#include "tts/errors.h"

namespace korvane::tts {
namespace {

Tensor iota(DType type, Shape shape, double start = 0, double step = 1) {
  Tensor tensor(type, std::move(shape));
  for (std::int64_t i = 0; i < tensor.count(); ++i) {
    const double value = start + step * static_cast<double>(i);
    if (type == DType::float32) tensor.f32()[i] = static_cast<float>(value);
    if (type == DType::float64) tensor.f64()[i] = value;
    if (type == DType::int32) tensor.i32()[i] = static_cast<std::int32_t>(value);
  }
  return tensor;
}

TEST(MLArrayUtil, EnsureFloat32KeepsFloatsConvertsDoublesAndRefusesTheRest) {
  const Tensor floats = iota(DType::float32, {2, 2});
  const Tensor same = MLArrayUtil::ensureFloat32(floats);
  EXPECT_TRUE(same.sharesStorageWith(floats));

  const Tensor doubles = iota(DType::float64, {1, 3, 2}, 0.1, 0.1);
  const Tensor converted = MLArrayUtil::ensureFloat32(doubles);
  EXPECT_FALSE(converted.sharesStorageWith(doubles));
  EXPECT_EQ(converted.dtype(), DType::float32);
  EXPECT_EQ(converted.shape(), (Shape{1, 3, 2}));
  for (std::int64_t i = 0; i < 6; ++i) EXPECT_EQ(converted.f32()[i], static_cast<float>(doubles.f64()[i]));

  struct Refusal {
    DType type;
    int code;
    std::string text;
  };
  for (const Refusal& refusal : {Refusal{DType::float16, 2, "Float16 → Float32 conversion is not supported."},
                                 Refusal{DType::int32, 1, "unsupported tensor data type: 131104"}}) {
    try {
      MLArrayUtil::ensureFloat32(Tensor(refusal.type, {1, 2}));
      ADD_FAILURE() << dtypeName(refusal.type) << " was converted";
    } catch (const DomainError& error) {
      EXPECT_EQ(error.domain(), "ChatterboxMLArrayUtil");
      EXPECT_EQ(error.code(), refusal.code);
      EXPECT_EQ(std::string(error.what()), refusal.text);
    }
  }
}

TEST(MLArrayUtil, BuildersMakeTheirShapes) {
  const std::vector<std::int32_t> ids = {5, 7, 9};
  const Tensor row = MLArrayUtil::i32From(ids);
  EXPECT_EQ(row.dtype(), DType::int32);
  EXPECT_EQ(row.shape(), (Shape{1, 3}));
  EXPECT_EQ(MLArrayUtil::int32s(row), ids);
  const Tensor vector = MLArrayUtil::i32Vector(ids);
  EXPECT_EQ(vector.shape(), (Shape{3}));
  EXPECT_EQ(MLArrayUtil::int32s(vector), ids);

  const Tensor scalar = MLArrayUtil::scalarF32(0.75f);
  EXPECT_EQ(scalar.shape(), (Shape{1, 1, 1}));
  EXPECT_EQ(MLArrayUtil::floats(scalar), std::vector<float>{0.75f});

  const Tensor zeros = MLArrayUtil::zerosF32({2, 0, 3});
  EXPECT_EQ(zeros.count(), 0);
  EXPECT_TRUE(MLArrayUtil::floats(zeros).empty());
  EXPECT_TRUE(MLArrayUtil::int32s(MLArrayUtil::i32From({})).empty());
  EXPECT_EQ(MLArrayUtil::floats(MLArrayUtil::zerosF32({2, 2})), std::vector<float>(4, 0.0f));

  const std::vector<float> quarters = {0.25f, 0.25f};
  const Tensor pair = MLArrayUtil::f32From(quarters, {2});
  EXPECT_EQ(pair.shape(), (Shape{2}));
  EXPECT_EQ(MLArrayUtil::floats(pair), quarters);
  const std::vector<float> one = {3.0f};
  EXPECT_EQ(MLArrayUtil::f32From(one, {}).count(), 1);
  EXPECT_THROW(MLArrayUtil::f32From(quarters, {3}), std::invalid_argument);
}

TEST(MLArrayUtil, ConcatSplicesEachBatchRowAlongTime) {
  struct Case {
    Shape first, second, result;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3}, {1, 1, 3}, {1, 3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // Batch 2: first rows 1…4 and 5…8 (2 × 2), second rows 9, 10 and 11, 12 (1 × 2).
      {{2, 2, 2}, {2, 1, 2}, {2, 3, 2}, {1, 2, 3, 4, 9, 10, 5, 6, 7, 8, 11, 12}},
      {{1, 0, 2}, {1, 2, 2}, {1, 2, 2}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const Tensor first = iota(DType::float32, c.first, 1);
    const Tensor second = iota(DType::float32, c.second, 1 + static_cast<double>(first.count()));
    const Tensor result = MLArrayUtil::concatT(first, second);
    EXPECT_EQ(result.shape(), c.result) << shapeText(c.first) << " + " << shapeText(c.second);
    EXPECT_EQ(MLArrayUtil::floats(result), c.expected) << shapeText(c.first) << " + " << shapeText(c.second);
  }
  EXPECT_THROW(MLArrayUtil::concatT(Tensor(DType::float32, {1, 2, 3}), Tensor(DType::float32, {1, 2, 4})),
               std::invalid_argument);
}

TEST(MLArrayUtil, LastTokenHiddenTakesTheLastStepOfEveryRow) {
  struct Case {
    Shape shape;
    Shape result;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {{2, 3, 2}, {2, 2}, {4, 5, 10, 11}},
      {{1, 1, 3}, {1, 3}, {0, 1, 2}},
      {{1, 4, 1}, {1, 1}, {3}},
  };
  for (const Case& c : cases) {
    const Tensor result = MLArrayUtil::lastTokenHidden(iota(DType::float32, c.shape));
    EXPECT_EQ(result.shape(), c.result) << shapeText(c.shape);
    EXPECT_EQ(MLArrayUtil::floats(result), c.expected) << shapeText(c.shape);
  }
  EXPECT_THROW(MLArrayUtil::lastTokenHidden(Tensor(DType::float32, {1, 0, 3})), std::invalid_argument);
}

TEST(MLArrayUtil, ReadersRefuseTheOtherElementType) {
  // floats() and int32s() copy raw elements: a reader of the wrong type would reinterpret them.
  EXPECT_THROW(MLArrayUtil::floats(Tensor(DType::int32, {2})), std::logic_error);
  EXPECT_THROW(MLArrayUtil::int32s(Tensor(DType::float32, {2})), std::logic_error);
  EXPECT_THROW(MLArrayUtil::concatT(Tensor(DType::float64, {1, 1, 1}), Tensor(DType::float64, {1, 1, 1})),
               std::logic_error);
}

}  // namespace
}  // namespace korvane::tts
