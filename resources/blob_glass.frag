#version 150 core
// The blob editor's glass surface. The field map holds, per grid point, the amplitude (R), its
// slopes across frequency (G) and along time (B) and a light factor (A); the blob is the region
// where the amplitude rises above a threshold, drawn as a refracting glass dome over a warped grid.
// Colours are mixed in squared (gamma 2) space; the square root is written out.

uniform float uDensity;
uniform float uOpacity;
uniform vec2 uDim2;       // canvas size in pixels
uniform vec2 uGrid2;      // declared for theme shaders; unused here
uniform vec2 uGridWarp2;  // Frequency and Timescale of the track, -1..1
uniform vec3 uMouse;      // declared for theme shaders; unused here
uniform vec3 uLightPos;
uniform vec4 uColBg;
uniform vec4 uColGrid;
uniform vec4 uColTrack;   // declared for theme shaders; unused here
uniform sampler2D uTexMap;
uniform sampler2D uTexBG;

in vec2 vTexCoord;
out vec4 outColor;

const float kThreshold = 0.1;
const float kGridLines = 6.0;

// Bilinear read whose fraction is eased, so the surface's slope has no kinks at texel borders.
vec4 smoothTexel(sampler2D tex, vec2 uv) {
  vec2 size = vec2(textureSize(tex, 0));
  vec2 p = uv * size + 0.5;
  vec2 i = floor(p);
  vec2 f = p - i;
  f = f * f * (3.0 - 2.0 * f);
  return texture(tex, (i + f - 0.5) / size);
}

// A soft step from 0 to 1 over 0..1.
float boxmoid(float x) {
  x = clamp(x, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

float hash(vec2 p) {
  return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

// The editor's axis warp: s bends the unit interval towards one end, 0 leaves it straight.
float warpAxis(float x, float s) {
  return (1.0 + s) * x / (1.0 + s * (2.0 * x - 1.0));
}

vec2 warpGrid(vec2 uv) {
  return vec2(warpAxis(uv.x, uGridWarp2.x), warpAxis(uv.y, uGridWarp2.y)) * kGridLines;
}

// Grid line intensity at canvas position uv (0..1), lines widthPx pixels wide; perPixel: how far
// the warped grid coordinate moves per pixel (taken once, outside any branch).
float gridAt(vec2 uv, vec2 perPixel, float widthPx) {
  vec2 w = warpGrid(uv);
  vec2 distPx = abs(w - floor(w + 0.5)) / perPixel;
  float d = min(distPx.x, distPx.y);
  return 1.0 - smoothstep(0.5 * widthPx, 0.5 * widthPx + 1.0, d);
}

void main() {
  vec2 canvasUv = gl_FragCoord.xy / max(uDim2, vec2(1.0));
  vec4 field = smoothTexel(uTexMap, vTexCoord);

  float a = field.r;
  float z0 = max(0.0, a - kThreshold);
  float blobZ = (a - kThreshold) + 0.5 * z0 / (z0 + 0.1);
  vec2 grad = field.gb * (1.0 + (z0 + 0.25) / (z0 + 1e-9));
  vec3 normal = normalize(vec3(-grad, 2.0));
  float mask = boxmoid(min(1.0, z0 / (0.01 * length(grad) + 1e-9)));

  // Background: the warped grid, each channel displaced along the normal (chromatic spread).
  vec2 perPixel = max(fwidth(warpGrid(canvasUv)), vec2(1e-6));
  float spread = 20.0 * max(0.0, blobZ - 0.1) * mask;
  float widthPx = 1.0 + 12.0 * max(blobZ, 0.0) * mask;
  vec3 lines;
  if (spread > 0.0) {
    for (int c = 0; c < 3; ++c) {
      vec2 offset = normal.xy * spread * float(c - 1) / max(uDim2, vec2(1.0));
      lines[c] = gridAt(canvasUv + offset, perPixel, widthPx);
    }
  } else {
    lines = vec3(gridAt(canvasUv, perPixel, widthPx));
  }
  // A line widened by the glass spreads its light: thick lines under the blob stay faint.
  lines /= 1.0 + 0.2 * (widthPx - 1.0);
  vec3 bg2 = mix(uColBg.rgb * uColBg.rgb, uColGrid.rgb * uColGrid.rgb, lines * uColGrid.a);
  bg2 /= 1.0 + uOpacity * (0.5 + blobZ) * mask;
  vec3 colour2 = bg2;

  // Blob (only where there is one): the dome picture seen through the glass, one read per
  // channel. The picture's rows run top-down and land bottom-up in the texture, so v is turned
  // over: its sky is above.
  if (mask > 0.0) {
    vec2 noise = vec2(hash(gl_FragCoord.xy), hash(gl_FragCoord.yx + 17.0)) - 0.5;
    vec2 refraction = -0.016 * grad + 0.002 * noise;
    vec2 domeCentre = 0.5 - 0.25 * uGridWarp2;
    float lod = clamp(0.5 + 6.0 * length(refraction), 0.5, 6.5);
    vec3 dome;
    for (int c = 0; c < 3; ++c) {
      vec2 uv = canvasUv - 0.5 + domeCentre + refraction * (1.0 + 0.1 * float(c - 1));
      dome[c] = textureLod(uTexBG, vec2(uv.x, 1.0 - uv.y), lod)[c];
    }
    vec3 blob2 = dome * dome * mix(0.5, 1.0, clamp(field.a, 0.0, 1.0));

    // Spot light towards uLightPos; negative density ripples it.
    float density = abs(uDensity);
    vec3 surface = vec3(canvasUv - 0.5 * uGridWarp2, max(blobZ, 0.0));
    vec3 toLight = normalize(uLightPos - surface);
    vec3 halfway = normalize(toLight + vec3(0.0, 0.0, 1.0));
    // The field's slopes are steep (amplitude per canvas width): the highlight sees them
    // flattened, so the rounded top of the surface catches it rather than no pixel at all.
    vec3 lightNormal = normalize(vec3(-0.08 * grad, 1.0));
    float spot = pow(max(dot(lightNormal, halfway), 0.0), 100.0 - 90.0 * density) * (0.7 - 0.35 * density);
    if (uDensity < 0.0) {
      spot *= 0.5 + 0.5 * cos(40.0 * density * length(canvasUv - uLightPos.xy));
    }

    // Glass: the (refracted, dimmed) grid stays visible through it; the dome's reflection is
    // added, stronger where the surface turns away from the viewer, and the highlight on top.
    float fresnel = 0.35 + 0.65 * pow(1.0 - normal.z, 2.0);
    colour2 += mask * (blob2 * fresnel + vec3(spot * spot));
  }
  outColor = vec4(sqrt(max(colour2, vec3(0.0))), 1.0);
}
