// Per-pixel Phong lighting in the style of the SDK samples: one struct carries the vertex
// results to the pixel stage, POSITION member included.
#include "common.fxh"

float4 MaterialDiffuse : DIFFUSE = { 0.8f, 0.6f, 0.4f, 1.0f };
float4 MaterialSpecular : SPECULAR = { 1, 1, 1, 1 };
float Shininess < string UIName = "Shininess"; float UIMin = 1; float UIMax = 128; > = 16.0f;
float3 LightDir : DIRECTION < string Object = "DirectionalLight"; > = { 0.0f, 0.0f, 1.0f };
float4 LightColour = float4(1.0, 1.0, 1.0, 1.0);

Texture DiffuseTexture < string ResourceName = "default_color.dds"; >;
sampler DiffuseSampler = sampler_state
{
    Texture = <DiffuseTexture>;
    MinFilter = LINEAR; MagFilter = LINEAR; MipFilter = LINEAR;
    AddressU = WRAP; AddressV = WRAP;
};

struct VS_OUTPUT
{
    float4 Position : POSITION;
    float2 TexCoord : TEXCOORD0;
    float3 Normal   : TEXCOORD1;
    float3 View     : TEXCOORD2;
    float  Fog      : FOG;
};

VS_OUTPUT RenderSceneVS(float4 vPos : POSITION, float3 vNormal : NORMAL, float2 vTexCoord0 : TEXCOORD0)
{
    VS_OUTPUT Output;
    Output.Position = mul(vPos, WorldViewProjection);
    float3 worldPos = mul(vPos, World).xyz;
    Output.Normal = normalize(mul(vNormal, (float3x3)World));
    Output.View = normalize(EyePosition.xyz - worldPos);
    Output.TexCoord = vTexCoord0;
    Output.Fog = 1;
    return Output;
}

float4 RenderScenePS(VS_OUTPUT In, uniform bool bTexture) : COLOR0
{
    float3 N = normalize(In.Normal);
    float3 L = -normalize(LightDir);
    float3 H = normalize(L + normalize(In.View));
    float4 lighting = lit(dot(N, L), dot(N, H), Shininess);
    float4 base = MaterialDiffuse;
    if (bTexture)
        base *= tex2D(DiffuseSampler, In.TexCoord);
    float3 colour = base.rgb * lighting.y * LightColour.rgb + MaterialSpecular.rgb * lighting.z * AMBIENT_SCALE;
    return float4(saturate(colour), base.a);
}

technique RenderSceneWithTexture
{
    pass P0
    {
        VertexShader = compile vs_2_0 RenderSceneVS();
        PixelShader  = compile ps_2_0 RenderScenePS(true);
    }
};

technique RenderSceneNoTexture
{
    pass P0
    {
        VertexShader = compile vs_2_0 RenderSceneVS();
        PixelShader  = compile ps_2_0 RenderScenePS(false);
    }
};
