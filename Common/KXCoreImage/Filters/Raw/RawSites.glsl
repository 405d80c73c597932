// What the kernels of the mosaic stages share. They address sensor sites, whose colours repeat every two sites
// (Bayer) or six (X-Trans). Beyond the sensor's edges a site repeats the nearest one of its place in the pattern, as
// the CPU stages do, so that no colour bleeds in from the wrong sites.
//
// The declaring kernel begins its fragment block with RAW_SITE_UNIFORMS:
//     uTextureOrigin   the first pixel of input 0's texture, in the image;
//     uTextureSize     input 0's texture, in pixels;
//     uTextureOrigin1  the first pixel of input 1's texture;
//     uSensorSize      the picture's width and height;
//     uPixelStep       a pixel's step in input 0's texture coordinates;
//     uSitePhase       the place in the pattern of the sensor's first site: site (x, y) has the colour of place
//                      (x, y) + uSitePhase of the pattern that bayerIsGreen and xtransPlace know.
#define RAW_SITE_UNIFORMS                                                                                             \
    vec2 uTextureOrigin;                                                                                               \
    vec2 uTextureSize;                                                                                                 \
    vec2 uTextureOrigin1;                                                                                              \
    vec2 uSensorSize;                                                                                                  \
    vec2 uPixelStep;                                                                                                   \
    vec2 uSitePhase;

int siteWrap(int p, int period)
{
    int r = p % period;
    return r < 0 ? r + period : r;
}

int siteFold(int p, int size, int period)
{
    return p < 0 ? siteWrap(p, period) : p < size ? p : size - period + (p - size) % period;
}

// The site that a kernel's coordinate lies on.
ivec2 sitePosition(vec2 coord, vec2 textureSize, vec2 textureOrigin)
{
    return ivec2(floor(coord * textureSize + textureOrigin));
}

// The first channel of a plane at a site; `origin` is the first site of the plane's texture.
float siteAt(sampler2D plane, ivec2 site, ivec2 origin, ivec2 size, int period)
{
    ivec2 folded = ivec2(siteFold(site.x, size.x, period), siteFold(site.y, size.y, period));
    return texelFetch(plane, folded - origin, 0).r;
}

// A mosaic begins one site above and to the left of the sensor's first site: its pixel (0, 0) holds site (-1, -1).
// Its last pixel is a site short of the last of `size`, so the sites it reads are folded into one site less.
const ivec2 kMosaicStart = ivec2(1, 1);

// The site of a mosaic's pixel that a kernel's coordinate lies on.
ivec2 mosaicSite(vec2 coord, vec2 textureSize, vec2 textureOrigin)
{
    return sitePosition(coord, textureSize, textureOrigin) - kMosaicStart;
}

// A site folded into what a mosaic of `size` pixels holds.
ivec2 mosaicFold(ivec2 site, ivec2 size, int period)
{
    return ivec2(siteFold(site.x, size.x - 1, period), siteFold(site.y, size.y - 1, period));
}

// The first channel of a mosaic at a site; `origin` is the first pixel of the mosaic's texture.
float mosaicAt(sampler2D mosaic, ivec2 site, ivec2 origin, ivec2 size, int period)
{
    return texelFetch(mosaic, mosaicFold(site, size, period) + kMosaicStart - origin, 0).r;
}

// The first channel of a mosaic at a site, read as a texture clamped to its edges: a site beyond them reads the
// texture's nearest pixel.
float mosaicClamped(sampler2D mosaic, ivec2 site, ivec2 origin)
{
    return texelFetch(mosaic, clamp(site + kMosaicStart - origin, ivec2(0), textureSize(mosaic, 0) - 1), 0).r;
}

// The place in the pattern of a site.
ivec2 patternPlace(ivec2 site, vec2 phase)
{
    return site + ivec2(round(phase));
}

// The place of a pattern's place in a three by three block of an X-Trans pattern, in reading order.
int xtransPlace(ivec2 place)
{
    return siteWrap(place.y, 3) * 3 + siteWrap(place.x, 3);
}

// Whether a place of the Bayer pattern is green. Blue places have even coordinates, red ones odd.
bool bayerIsGreen(ivec2 place)
{
    return ((place.x + place.y) & 1) == 1;
}
