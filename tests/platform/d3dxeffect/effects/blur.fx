// A separable Gaussian blur: the kernel's offsets and weights in static arrays.
texture SceneTexture;
sampler2D SceneSampler = sampler_state {
    Texture = <SceneTexture>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

float2 TexelSize = float2(1.0 / 16.0, 1.0 / 16.0);
#define KERNEL_SIZE 5
static const float Weights[KERNEL_SIZE] = { 0.0625, 0.25, 0.375, 0.25, 0.0625 };
static const float Offsets[KERNEL_SIZE] = { -2, -1, 0, 1, 2 };

struct VertexOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };

VertexOut QuadVS(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VertexOut o = (VertexOut)0;
    o.pos = pos;
    o.uv = uv;
    return o;
}

float4 BlurPS(float2 uv : TEXCOORD0, uniform float2 direction) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < KERNEL_SIZE; ++i)
    {
        sum += tex2D(SceneSampler, uv + Offsets[i] * TexelSize * direction) * Weights[i];
    }
    return sum;
}

technique BlurHorizontal { pass p0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 BlurPS(float2(1, 0)); } };
technique BlurVertical { pass p0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 BlurPS(float2(0, 1)); } };
