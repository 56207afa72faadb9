// A bloom in the shader-model-3 style: a bright pass over four taps whose coordinates the
// vertex shader spreads in an array of its output struct, and a gather of as many weighted
// samples as the application asks for, from offset and weight tables it fills.
typedef float4 colour4;

texture SceneTexture;
sampler2D SceneSampler = sampler_state {
    Texture = <SceneTexture>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

float2 TexelSize = float2(1.0 / 16.0, 1.0 / 16.0);
float BrightThreshold = 0.05, BrightScale = 2.0;

#define MAX_SAMPLES 16
int SampleCount = 3;
float2 SampleOffsets[MAX_SAMPLES];
colour4 SampleWeights[MAX_SAMPLES];

struct TapOut {
    float4 pos : POSITION;
    float2 tap[4] : TEXCOORD0;  // TEXCOORD0-3
};

TapOut TapsVS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    TapOut o = (TapOut)0;
    o.pos = pos;
    // Texel centres: D3D9 puts the quad's coordinates on the texels' corners.
    for (int k = 0; k < 4; k++)
        o.tap[k] = uv + (float2(k - 1, 0) + 0.5) * TexelSize;
    return o;
}

colour4 BrightPS(TapOut i) : COLOR
{
    colour4 sum = 0;
    for (int k = 0; k < 4; k++)
        sum += tex2D(SceneSampler, i.tap[k]);
    sum *= 0.25;
    return float4(max(sum.rgb - BrightThreshold, 0) * BrightScale, 1);
}

struct QuadOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };

QuadOut QuadVS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    QuadOut o;
    o.pos = pos;
    o.uv = uv;
    return o;
}

colour4 GatherPS(float2 uv : TEXCOORD0) : COLOR
{
    colour4 sum = 0;
    for (int i = 0; i < SampleCount; i++)
        sum += tex2D(SceneSampler, uv + SampleOffsets[i]) * SampleWeights[i];
    return float4(sum.rgb, 1);
}

technique BrightPass { pass p0 { VertexShader = compile vs_2_0 TapsVS(); PixelShader = compile ps_2_0 BrightPS(); } }
technique Gather { pass p0 { VertexShader = compile vs_3_0 QuadVS(); PixelShader = compile ps_3_0 GatherPS(); } }
