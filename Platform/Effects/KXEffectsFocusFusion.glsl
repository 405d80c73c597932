// What the focus-stacking kernels and their CPU twins share.

// The source that a segment level names: level k / N is source k of N.
int FocusFusionLabel(float level, int count)
{
    return int(level * float(count) + 0.5f);
}
