// The steps of one deep pixel on the x87: the loop of PortableSteps in
// engine/deep/deepkernel.cpp, operation for operation and in its order, so
// that both give the same values bit for bit.
//
//   int sorapika_deep_steps(DeepSteps* s);
//
// The layout of DeepSteps is fixed in engine/deep/deepkernel.cpp
// (static_asserts):
//
//   +0 dr  +16 di  +32 e  +48 m  +64 cr  +80 ci  +96 dcTerm   (ten bytes each)
//   +112 ref  +120 k  +128 len  +136 count (int32)  +140 maxCount (int32)
//   +144 steps (uint64)  +152 pairs
//
// The points are read as double pairs (RefPair, 64 bytes: re hi lo, im hi
// lo, zb hi lo, split at +48), each rebuilt exactly by a load and an
// addition; a point that does not split ends the run (event 5).
//
// Runs steps until an event, stores the state back and returns the event:
// 0 |z| < |delta| (before a step), 1 the known orbit ends (before a step),
// 2 the count reached maxCount, 3 |z|^2 above 4 - 2^-16, 4 the error bound
// above 2^-20, 5 Z_k or Z_{k+1} does not split (before a step). The caller's thread must be in 64-bit precision,
// round-to-nearest mode.
//
// Registers of the loop (x87 stack, top first): dr di e m; r11 pairs,
// rcx k, rdx len, r8d count, r9d maxCount, r10 steps, rax the point.

        .intel_syntax noprefix
        .text

        .set S_DR, 0
        .set S_DI, 16
        .set S_E, 32
        .set S_M, 48
        .set S_CR, 64
        .set S_CI, 80
        .set S_DC, 96
        .set S_REF, 112
        .set S_K, 120
        .set S_LEN, 128
        .set S_COUNT, 136
        .set S_MAX, 140
        .set S_STEPS, 144
        .set S_PAIRS, 152

        .globl  sorapika_deep_steps
        .type   sorapika_deep_steps, @function
        .p2align 4
sorapika_deep_steps:
        mov     r11, qword ptr [rdi + S_PAIRS]
        mov     rcx, qword ptr [rdi + S_K]
        mov     rdx, qword ptr [rdi + S_LEN]
        mov     r8d, dword ptr [rdi + S_COUNT]
        mov     r9d, dword ptr [rdi + S_MAX]
        mov     r10, qword ptr [rdi + S_STEPS]
        fld     tbyte ptr [rdi + S_M]
        fld     tbyte ptr [rdi + S_E]
        fld     tbyte ptr [rdi + S_DI]
        fld     tbyte ptr [rdi + S_DR]     // dr di e m

        .p2align 4
.Lstep:
        fld     st(0)
        fmul    st(0), st(0)               // sr = dr * dr: sr dr di e m
        fld     st(2)
        fmul    st(0), st(0)               // si = di * di: si sr dr di e m
        fld     st(1)
        fadd    st(0), st(1)               // sr + si: t si sr dr di e m
        fcomip  st(0), st(6)               // m < t: si sr dr di e m
        ja      .Lrebase
        lea     rax, [rcx + 1]
        cmp     rax, rdx
        jge     .Lend
        // The pair of Z_k: rax = pairs + 64 k; Z_k and Z_{k+1} must split.
        mov     rax, rcx
        shl     rax, 6
        add     rax, r11
        cmp     byte ptr [rax + 48], 0
        je      .Lnosplit
        cmp     byte ptr [rax + 112], 0
        je      .Lnosplit
        fsubp   st(1), st(0)               // ss = sr - si: ss dr di e m

        // The error bound.
        fld     st(1)
        fabs
        fld     st(3)
        fabs
        faddp   st(1), st(0)               // d1 = |dr| + |di|: d1 ss dr di e m
        fxch    st(5)                      // m ss dr di e d1
        fsqrt
        fmul    qword ptr [rip + .Lgrowth] // sqrt(m) * G: sg ss dr di e d1
        fld     st(4)
        fmul    qword ptr [rip + .Lfour]
        fadd    qword ptr [rip + .Ltiny]   // e * 4 + tiny: et sg ss dr di e d1
        faddp   st(1), st(0)               // g = sg + et: g ss dr di e d1
        fmul    st(0), st(4)               // eg = e * g: eg ss dr di e d1
        fld     qword ptr [rax + 32]
        fadd    qword ptr [rax + 40]       // Zb eg ss dr di e d1
        fadd    st(0), st(6)               // Zb + d1: zd eg ss dr di e d1
        fxch    st(6)                      // d1 eg ss dr di e zd
        fmul    qword ptr [rip + .Lsixteenu] // 16u * d1
        fmulp   st(6), st(0)               // local = 16u d1 * zd: eg ss dr di e local
        fld     tbyte ptr [rdi + S_DC]
        faddp   st(6), st(0)               // local + dcTerm: eg ss dr di e l
        faddp   st(5), st(0)               // e' = eg + l: ss dr di e e'
        fxch    st(3)                      // e dr di ss e'
        fstp    st(0)                      // dr di ss e'

        // delta' from Z_k.
        fld     qword ptr [rax]
        fadd    qword ptr [rax + 8]        // Zr dr di ss e'
        fld     qword ptr [rax + 16]
        fadd    qword ptr [rax + 24]       // Zi Zr dr di ss e'
        fld     st(1)
        fmul    st(0), st(3)               // A = Zr * dr: A Zi Zr dr di ss e'
        fld     st(1)
        fmul    st(0), st(5)               // B = Zi * di: B A Zi Zr dr di ss e'
        fsubp   st(1), st(0)               // A - B: ab Zi Zr dr di ss e'
        fadd    st(0), st(0)               // (A - B) * 2
        faddp   st(5), st(0)               // + ss: Zi Zr dr di t e'
        fld     tbyte ptr [rdi + S_CR]
        faddp   st(5), st(0)               // dr' = t + cr: Zi Zr dr di dr' e'
        fld     st(1)
        fmul    st(0), st(4)               // C = Zr * di: C Zi Zr dr di dr' e'
        fxch    st(1)                      // Zi C Zr dr di dr' e'
        fmul    st(0), st(3)               // D = Zi * dr: D C Zr dr di dr' e'
        faddp   st(1), st(0)               // C + D: cd Zr dr di dr' e'
        fadd    st(0), st(0)               // (C + D) * 2
        fxch    st(2)                      // dr Zr cd2 di dr' e'
        fmulp   st(3), st(0)               // P = di * dr: Zr cd2 P dr' e'
        fstp    st(0)                      // cd2 P dr' e'
        fxch    st(1)                      // P cd2 dr' e'
        fadd    st(0), st(0)               // P * 2
        faddp   st(1), st(0)               // cd2 + P2: s dr' e'
        fld     tbyte ptr [rdi + S_CI]
        faddp   st(1), st(0)               // di' = s + ci: di' dr' e'
        fxch    st(1)                      // dr' di' e'

        // z = Z_{k+1} + delta', m = |z|^2.
        inc     rcx
        fld     qword ptr [rax + 64]
        fadd    qword ptr [rax + 72]
        fadd    st(0), st(1)               // zr = Zr' + dr'
        fmul    st(0), st(0)               // zr * zr: a dr' di' e'
        fld     qword ptr [rax + 80]
        fadd    qword ptr [rax + 88]
        fadd    st(0), st(3)               // zi = Zi' + di'
        fmul    st(0), st(0)               // zi * zi: b a dr' di' e'
        faddp   st(1), st(0)               // m = a + b: m dr' di' e'
        fxch    st(3)                      // e' dr' di' m
        fxch    st(2)                      // di' dr' e' m
        fxch    st(1)                      // dr' di' e' m

        inc     r10
        inc     r8d
        cmp     r8d, r9d
        je      .Lmax
        fld     qword ptr [rip + .Lcareful]
        fcomip  st(0), st(4)               // m > 4 - 2^-16 (ordered)
        jp      1f
        jb      .Lnear
1:      fld     qword ptr [rip + .Llimit]
        fcomip  st(0), st(3)               // !(e <= 2^-20), unordered too
        jb      .Lbound
        jmp     .Lstep

.Lrebase:
        fstp    st(0)
        fstp    st(0)
        xor     eax, eax
        jmp     .Lstore
.Lend:
        fstp    st(0)
        fstp    st(0)
        mov     eax, 1
        jmp     .Lstore
.Lnosplit:
        fstp    st(0)
        fstp    st(0)
        mov     eax, 5
        jmp     .Lstore
.Lmax:
        mov     eax, 2
        jmp     .Lstore
.Lnear:
        mov     eax, 3
        jmp     .Lstore
.Lbound:
        mov     eax, 4
.Lstore:
        fstp    tbyte ptr [rdi + S_DR]
        fstp    tbyte ptr [rdi + S_DI]
        fstp    tbyte ptr [rdi + S_E]
        fstp    tbyte ptr [rdi + S_M]      // the x87 stack is empty again
        mov     qword ptr [rdi + S_K], rcx
        mov     dword ptr [rdi + S_COUNT], r8d
        mov     qword ptr [rdi + S_STEPS], r10
        ret
        .size   sorapika_deep_steps, . - sorapika_deep_steps

        .section .rodata
        .p2align 3
.Lgrowth:
        .quad   0x4000000000000001         // 2 (1 + 2^-52)
.Lfour:
        .double 4.0
.Ltiny:
        .quad   0x3C70000000000000         // 2^-56
.Lsixteenu:
        .quad   0x3C30000000000000         // 2^-60
.Lcareful:
        .quad   0x400FFFF800000000         // 4 - 2^-16
.Llimit:
        .quad   0x3EB0000000000000         // 2^-20

        .section .note.GNU-stack, "", @progbits
