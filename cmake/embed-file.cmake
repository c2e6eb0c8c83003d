# cmake -DIN=file -DOUT=file.c -DSYMBOL=name -P embed-file.cmake
# Writes a C file whose assembler block pulls the file in with .incbin: the bytes stay exactly those
# of the file, and a payload of megabytes costs the compiler nothing. Rewritten on every run, so
# the object is rebuilt whenever the input changes.
file(SIZE ${IN} size)
file(WRITE ${OUT}.tmp
"/* Generated from ${IN}; do not edit. */
#if defined(_WIN32)
#define PONT_RODATA \".section .rdata,\\\"dr\\\"\\n\"
#else
#define PONT_RODATA \".section .rodata\\n\"
#endif
__asm__(PONT_RODATA
        \".balign 16\\n\"
        \".globl ${SYMBOL}\\n\"
        \"${SYMBOL}:\\n\"
        \".incbin \\\"${IN}\\\"\\n\"
        \".byte 0\\n\"
        \".balign 8\\n\"
        \".globl ${SYMBOL}_size\\n\"
        \"${SYMBOL}_size:\\n\"
        \".quad ${size}\\n\"
        \".text\\n\");
")
file(RENAME ${OUT}.tmp ${OUT})
