// The little preprocessor machinery the member table needs: applying a
// macro to each parenthesized item of a list.
#pragma once

// KD_PP_FOR_EACH(M, (a, b), (c, d)) gives M(a, b), M(c, d): the results
// joined by commas, nothing for an empty list. Up to eight items.
#define KD_PP_FOR_EACH(M, ...) \
  __VA_OPT__(KD_PP_FE_PICK(__VA_ARGS__, KD_PP_FE_8, KD_PP_FE_7, KD_PP_FE_6, KD_PP_FE_5, KD_PP_FE_4, \
                           KD_PP_FE_3, KD_PP_FE_2, KD_PP_FE_1)(M, __VA_ARGS__))

#define KD_PP_FE_PICK(_1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
#define KD_PP_APPLY(M, item) M item
#define KD_PP_FE_1(M, x) KD_PP_APPLY(M, x)
#define KD_PP_FE_2(M, x, ...) KD_PP_APPLY(M, x), KD_PP_FE_1(M, __VA_ARGS__)
#define KD_PP_FE_3(M, x, ...) KD_PP_APPLY(M, x), KD_PP_FE_2(M, __VA_ARGS__)
#define KD_PP_FE_4(M, x, ...) KD_PP_APPLY(M, x), KD_PP_FE_3(M, __VA_ARGS__)
#define KD_PP_FE_5(M, x, ...) KD_PP_APPLY(M, x), KD_PP_FE_4(M, __VA_ARGS__)
#define KD_PP_FE_6(M, x, ...) KD_PP_APPLY(M, x), KD_PP_FE_5(M, __VA_ARGS__)
#define KD_PP_FE_7(M, x, ...) KD_PP_APPLY(M, x), KD_PP_FE_6(M, __VA_ARGS__)
#define KD_PP_FE_8(M, x, ...) KD_PP_APPLY(M, x), KD_PP_FE_7(M, __VA_ARGS__)
